#!/usr/bin/env python3
"""Holds the converter's output against independent references.

Runs charset_filter (the real converter, under Wine for the Windows build)
over generated texts and compares its bytes with Python's codecs, then has
Node's TextDecoder (the WHATWG decoders that browsers use) decode the same
output and compares the text with what went in. The matrix: every charset,
narrow and wide text, "?" and numeric references, with text of several
scripts one character a line, under the run's ANSI code page; then
references for every BMP character each charset lacks, characters beyond
the BMP and lone surrogates, with the converter's count of them. The
references' bytes are Python's codecs where Windows' code pages agree with
them, and Windows' own where codec_differences.txt says they differ; with
Wine's record of its conversions that list is held against the record.

  reference_check.py --filter PROGRAM [--emulator RUNNER] --work DIR [--node NODE]
                     [--windows-record RECORD] [--differences LIST]
                     [--expect-acp CODEPAGE]

Ends with "N passed, M failed" and a non-zero status when anything failed.
"""
import argparse
import json
import os
import subprocess
import sys

import charset_references as refs_module
from charset_references import ESC_JIS0208, ESC_ROMAN, widened_kana

HERE = os.path.dirname(os.path.abspath(__file__))
ESC_ASCII = b"\x1b(B"


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect_equal(self, what, got, expected):
        if got == expected:
            self.passed += 1
            return
        self.failed += 1
        at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                  min(len(got), len(expected)))
        print(f"FAIL {what}: first difference at {at} (lengths {len(got)} / {len(expected)})")
        print(f"  got      {got[max(0, at - 12):at + 12]!r}")
        print(f"  expected {expected[max(0, at - 12):at + 12]!r}")


class Filter:
    def __init__(self, program, emulator, work):
        self.command = ([emulator] if emulator else []) + [program]
        self.work = work
        self.count = 0

    def ansi_code_page(self):
        out = subprocess.run(self.command + ["--acp"], check=True, capture_output=True, text=True)
        return int(out.stdout.split()[-1])

    def run(self, charset, mode, data, options=()):
        """Writes `data` through a converter; returns the output's path, its
        bytes and the converter's count of unmapped characters."""
        self.count += 1
        source = os.path.join(self.work, f"in-{self.count}-{charset}-{mode}")
        target = os.path.join(self.work, f"out-{self.count}-{charset}-{mode}")
        with open(source, "wb") as f:
            f.write(data)
        done = subprocess.run(self.command + ["--count", *options, charset, mode, source, target],
                              check=True, capture_output=True, text=True)
        counts = [int(line.split()[1]) for line in done.stdout.splitlines()
                  if line.startswith("unmappable ")]
        with open(target, "rb") as f:
            return target, f.read(), counts[-1] if counts else None


def sjis_jis0208_pairs():
    """Every two-byte Shift_JIS character that Python's shift_jis codec knows
    (JIS X 0208), as (bytes, character)."""
    pairs = []
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            raw = bytes([lead, trail])
            try:
                pairs.append((raw, raw.decode("shift_jis")))
            except UnicodeDecodeError:
                pass
    return pairs


def with_ascii_every(pairs, every):
    """The characters in order, with a run of ASCII after every `every` of
    them, so that the shift state changes often."""
    raw, text = bytearray(), []
    for i, (b, ch) in enumerate(pairs):
        raw += b
        text.append(ch)
        if i % every == every - 1:
            raw += b"ab<"
            text.append("ab<")
    return bytes(raw), "".join(text)


def python_iso2022jp(text):
    return text.encode("iso2022_jp")


def as_python_writes_it(ours):
    """Our single-byte mode is announced by ESC ( J (JIS X 0201 Roman),
    Python's by ESC ( B (ASCII); for the bytes 01-7F other than 5C and 7E the
    two are the same. Python also closes two-byte mode at the end."""
    normal = ours.replace(ESC_ROMAN, ESC_ASCII)
    if normal.rfind(ESC_JIS0208) > normal.rfind(ESC_ASCII):
        normal += ESC_ASCII
    return normal


# The matrix text, one character a line: ASCII (with 5C and 7E, which JIS X
# 0201 Roman reads otherwise), Latin-1 and the C1 range of 1252, Latin,
# Greek and Cyrillic that only some pages hold, kana (half-width too, with a
# sound mark), ideographs of Japanese, Traditional and Simplified Chinese,
# Hangul (a syllable of the Unified Hangul Code outside KS X 1001, and a
# jamo), the NEC and IBM extensions of 932 (circled one, small roman one),
# full-width forms, Thai and Arabic that no page holds, and two characters
# beyond the BMP.
MATRIX_CHARACTERS = (
    "Az0<&\\~ "
    "\u00e9\u00df\u00ff\u00a0\u00ab\u00a5"
    "\u20ac\u201c\u201d\u0152\u0178"
    "\u0151\u0141\u03b1\u03a9\u0416\u044f"
    "\u3042\u3094\u30a2\u30f4\uff71\uff76\uff9e"
    "\u4e2d\u6587\u65e5\u672c\u6f22\u5b57\u570b\u81fa\u7b80\u4f53\u97d3"
    "\ud55c\uad6d\uc5b4\ub620\u3131"
    "\u2460\u2160\u2211\u3231\u2170"
    "\uff21\uff5e\uffe5\u2500"
    "\u0e01\u0639"
    "\U0001f600\U0002000b"
)

# Each charset's WHATWG label for Node's TextDecoder. Node's decoders are
# ICU's where they differ from the WHATWG ones: windows-1252 reads 80 to 9F
# as C1 controls (so iso-8859-1 has no decoder check here: its bytes are
# held against cp1252 above), euc-kr knows KS X 1001 only, and iso-2022-jp
# reads 5C and 7E after ESC ( J as ASCII (a browser shows the yen sign and
# the overline).
DECODER_LABEL = {"us-ascii": "us-ascii", "x-sjis": "shift_jis",
                 "big5": "big5", "euc-kr": "euc-kr", "gb2312": "gbk", "utf-8": "utf-8",
                 "iso-2022-jp": "iso-2022-jp"}

# Bytes that the page leaves undefined, or that start no character there: in
# the charset's own code page narrow text passes with them unchanged.
UNDEFINED_BYTES = {1252: b"\x81 \x8d \x8f \x90 \x9d", 932: b"\x80 \xa0 \xfd \xfe \xff \x81 ",
                   936: b"\xff \x81 ", 949: b"\xff \x81 \xc9\xa1", 950: b"\x80 \xff \x81 "}


def one_a_line(chars):
    lines = []
    for c in chars:
        lines += [c, "\n"]
    return lines


def in_ks_x_1001(c, pages):
    """Node's euc-kr decoder knows KS X 1001 (both bytes from A1), not the
    further Hangul of code page 949."""
    encoded = pages[949].encode(c)
    return encoded is None or len(encoded) == 1 or (
        encoded[0] >= 0xA1 and encoded[1] >= 0xA1 and encoded not in (b"\xa2\xe6", b"\xa2\xe7"))


def check_matrix(run, checks, acp, pages, jis, expect_decoded):
    """Every charset, narrow and wide text, "?" and references, under this
    run's ANSI code page."""
    for charset in refs_module.ALL_CHARSETS:
        for mode in ("narrow", "wide"):
            for refs in (False, True):
                chars = list(MATRIX_CHARACTERS)
                if mode == "narrow":
                    chars = [c for c in chars if refs_module.holds(charset, c, acp, pages)]
                lines = one_a_line(chars)
                if mode == "narrow":
                    data = refs_module.narrow_input(charset, lines, acp, pages)
                    expected = refs_module.expect_narrow(charset, lines, acp, refs, pages, jis)
                else:
                    data = utf16le("".join(lines))
                    expected = refs_module.expect_wide(charset, lines, refs, pages, jis)
                what = f"matrix {acp} {charset} {mode} {'references' if refs else '?'}"
                out, ours, count = run.run(charset, mode, data,
                                           ["--references"] if refs else [])
                checks.expect_equal(what, ours, bytes(expected.data))
                checks.expect_equal(what + " count", count, expected.count)
                decoded = "".join(expected.decoded)
                if charset == "euc-kr" and not all(in_ks_x_1001(c, pages) for c in lines):
                    kept = [c for c in MATRIX_CHARACTERS if in_ks_x_1001(c, pages)]
                    lines = one_a_line(kept)
                    if mode == "narrow":
                        lines = one_a_line(
                            [c for c in kept if refs_module.holds(charset, c, acp, pages)])
                        data = refs_module.narrow_input(charset, lines, acp, pages)
                        decoded = "".join(refs_module.expect_narrow(
                            charset, lines, acp, refs, pages, jis).decoded)
                    else:
                        data = utf16le("".join(lines))
                        decoded = "".join(
                            refs_module.expect_wide(charset, lines, refs, pages, jis).decoded)
                    out, _, _ = run.run(charset, mode, data, ["--references"] if refs else [])
                if charset in DECODER_LABEL:
                    expect_decoded(DECODER_LABEL[charset], out, decoded)
    # Narrow text in the charset's own code page passes byte for byte, bytes
    # that the page leaves undefined too, through the pointer and the view.
    for charset, page in refs_module.ROW_CHARSETS.items():
        if page != acp:
            continue
        data = b"<p>" + UNDEFINED_BYTES[page] + b"\n</p>"
        for options in ([], ["--view"], ["--references"]):
            _, ours, count = run.run(charset, "narrow", data, options)
            checks.expect_equal(f"{charset} narrow undefined bytes {options}", ours, data)
            checks.expect_equal(f"{charset} narrow undefined bytes {options} count", count, 0)


def check_references(run, checks, pages, jis):
    """Numeric references for every BMP character that each charset lacks,
    for characters beyond the BMP, and "?" for lone surrogates, against
    Python's xmlcharrefreplace; the count against the characters that the
    reference could not encode."""
    bmp = [chr(u) for u in range(1, 0x10000) if not 0xD800 <= u <= 0xDFFF]
    astral = [chr(u) for u in list(range(0x10000, 0x110000, 97)) + [0x1FFFF, 0x20000, 0x10FFFF]]
    for charset in ["us-ascii", "iso-2022-jp", *refs_module.ROW_CHARSETS]:
        for name, chars in (("BMP", bmp), ("beyond the BMP", astral)):
            lines = one_a_line(chars)
            if charset == "us-ascii":
                expected = "".join(lines).encode("ascii", "xmlcharrefreplace")
                count = sum(1 for c in chars if ord(c) >= 0x80)
            elif charset == "iso-2022-jp":
                built = refs_module.expect_wide(charset, lines, True, pages, jis)
                expected, count = bytes(built.data), built.count
            else:
                page = pages[refs_module.ROW_CHARSETS[charset]]
                expected = b"".join(page.encode_referenced(c) for c in lines)
                count = sum(1 for c in chars if page.encode(c) is None)
            _, ours, got = run.run(charset, "wide", utf16le("".join(lines)), ["--references"])
            checks.expect_equal(f"references, {charset}, {name}", ours, expected)
            checks.expect_equal(f"references, {charset}, {name}, count", got, count)
    # Every lone surrogate, between letters: "?" in every charset that takes
    # references, U+FFFD in UTF-8, and each counted.
    lone = []
    for s in range(0xD800, 0xE000):
        lone += [chr(s), "a"]
    for charset in refs_module.ALL_CHARSETS:
        for options in ([], ["--references"]):
            built = refs_module.expect_wide(charset, lone, bool(options), pages, jis)
            _, ours, got = run.run(charset, "wide", utf16le("".join(lone)), options)
            checks.expect_equal(f"lone surrogates, {charset} {options}", ours, bytes(built.data))
            checks.expect_equal(f"lone surrogates, {charset} {options}, count", got, 2048)


def check_round_trips(record_path, acp, pages, checks):
    """The narrow matrix texts are the ANSI code page's bytes of their
    characters: Windows must read each back as that character."""
    wanted = {}
    for page in {acp, 932}:
        for c in MATRIX_CHARACTERS:
            encoded = pages[page].encode(c)
            if encoded is not None:
                wanted[(page, encoded.hex().upper())] = utf16le(c).hex().upper()
    read = {}
    with open(record_path) as f:
        for line in f:
            fields = line.split()
            if fields[0] == "m" and (int(fields[1]), fields[2]) in wanted:
                read[(int(fields[1]), fields[2])] = fields[3]
    for key, units in wanted.items():
        # The record holds UTF-16 units big-endian first in hex.
        checks.expect_equal(f"code page {key[0]} reads {key[1]} back", read.get(key),
                            "".join(units[i + 2:i + 4] + units[i:i + 2]
                                    for i in range(0, len(units), 4)))


def utf16le(text):
    return text.encode("utf-16-le", "surrogatepass")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filter", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("--node", default="node")
    parser.add_argument("--differences", default=os.path.join(HERE, "codec_differences.txt"),
                        help="Windows' code pages where they differ from Python's codecs")
    parser.add_argument("--windows-record", default="",
                        help="Wine's record of its conversions, to hold the differences against")
    parser.add_argument("--expect-acp", type=int, default=0,
                        help="fail unless the run has this ANSI code page (a missing locale)")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    run = Filter(args.filter, args.emulator, args.work)
    checks = Checks()
    acp = run.ansi_code_page()
    print(f"ANSI code page {acp}")
    if args.expect_acp and acp != args.expect_acp:
        print(f"the run should have the ANSI code page {args.expect_acp}: is the locale installed?")
        print("0 passed, 1 failed")
        return 1
    decodes = []  # for Node: [label, output file, expected text file]

    def expect_decoded(label, output, text):
        path = output + ".expected"
        with open(path, "wb") as f:
            f.write(text.encode("utf-8", "surrogatepass"))
        decodes.append([label, output, path, False])

    pairs = sjis_jis0208_pairs()
    print(f"{len(pairs)} JIS X 0208 characters")

    # Every JIS X 0208 character, narrow Shift_JIS through ISO-2022-JP.
    raw, text = with_ascii_every(pairs, 1)
    out, ours, _ = run.run("iso-2022-jp", "narrow", raw)
    checks.expect_equal("JIS X 0208 one by one, narrow", as_python_writes_it(ours),
                        python_iso2022jp(text))
    raw, text = with_ascii_every(pairs, 97)
    out, ours, _ = run.run("iso-2022-jp", "narrow", raw)
    checks.expect_equal("JIS X 0208 in runs, narrow", as_python_writes_it(ours),
                        python_iso2022jp(text))
    # Browsers read Shift_JIS and ISO-2022-JP with Windows' mapping (cp932).
    expect_decoded("iso-2022-jp", out, raw.decode("cp932"))

    # Half-width katakana, alone and with each sound mark, each case between
    # ASCII letters so that every case starts and ends in single-byte mode.
    kana = [bytes([k]) for k in range(0xA1, 0xE0)]
    kana += [bytes([k, m]) for k in range(0xA1, 0xDE) for m in (0xDE, 0xDF)]
    raw = b"".join(b"a" + k + b"b" for k in kana)
    expected = "".join("a" + widened_kana(k.decode("shift_jis")) + "b" for k in kana)
    out, ours, _ = run.run("iso-2022-jp", "narrow", raw)
    checks.expect_equal("half-width katakana", as_python_writes_it(ours), python_iso2022jp(expected))
    expect_decoded("iso-2022-jp", out, expected)

    # Wide text through ISO-2022-JP reaches Shift_JIS whatever the ANSI code
    # page. The wide text is what Windows (and the WHATWG decoder) read the
    # Shift_JIS bytes as; the bytes must be those of the narrow path.
    raw = b"".join(b for b, _ in pairs)
    wide_text = raw.decode("cp932")
    out, ours, _ = run.run("iso-2022-jp", "wide", utf16le(wide_text))
    checks.expect_equal("JIS X 0208, wide", as_python_writes_it(ours),
                        python_iso2022jp(raw.decode("shift_jis")))
    expect_decoded("iso-2022-jp", out, wide_text)

    # UTF-8: every BMP code point, every pair, and lone surrogates.
    bmp = "".join(chr(c) for c in range(1, 0x10000) if not 0xD800 <= c <= 0xDFFF)
    out, ours, _ = run.run("utf-8", "wide", utf16le(bmp))
    checks.expect_equal("UTF-8, every BMP code point", ours, bmp.encode("utf-8"))
    expect_decoded("utf-8", out, bmp)
    astral = "".join(chr(c) for c in range(0x10000, 0x110000))
    out, ours, _ = run.run("utf-8", "wide", utf16le(astral))
    checks.expect_equal("UTF-8, every surrogate pair", ours, astral.encode("utf-8"))
    expect_decoded("utf-8", out, astral)
    lone = "".join(chr(s) + "a" for s in range(0xD800, 0xE000))
    lone += "\udc00\ud800" + "\ud800"
    out, ours, _ = run.run("utf-8", "wide", utf16le(lone))
    replaced = "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in lone)
    checks.expect_equal("UTF-8, lone surrogates", ours, replaced.encode("utf-8"))
    decodes.append(["utf-8", out, out + ".utf16", True])  # Node: input.toWellFormed()
    with open(out + ".utf16", "wb") as f:
        f.write(utf16le(lone))

    # UTF-8 from narrow text in the ANSI code page.
    if acp == 932:
        raw = b"".join(b for b, _ in pairs) + bytes(range(0xA1, 0xE0)) + b"<p>"
        out, ours, _ = run.run("utf-8", "narrow", raw)
        checks.expect_equal("UTF-8 from code page 932", ours, raw.decode("cp932").encode("utf-8"))
    elif acp == 1252:
        raw = bytes(b for b in range(1, 256) if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D))
        out, ours, _ = run.run("utf-8", "narrow", raw)
        checks.expect_equal("UTF-8 from code page 1252", ours, raw.decode("cp1252").encode("utf-8"))

    # x-sjis: narrow Shift_JIS as it is where the ANSI code page is 932;
    # wide text in code page 932 whatever the ANSI code page.
    raw = b"<p>" + b"".join(b for b, _ in pairs) + bytes(range(0xA1, 0xE0)) + b"</p>"
    if acp == 932:
        out, ours, _ = run.run("x-sjis", "narrow", raw)
        checks.expect_equal("x-sjis, narrow", ours, raw)
        expect_decoded("shift_jis", out, raw.decode("cp932"))
    text = raw.decode("cp932")
    out, ours, _ = run.run("x-sjis", "wide", utf16le(text))
    checks.expect_equal("x-sjis, wide", ours, text.encode("cp932"))
    expect_decoded("shift_jis", out, text)

    # The other 8-bit row charsets where the ANSI code page is theirs: every
    # double-byte character of the page, wide, against Python's codec.
    # (Code page 950 maps several characters twice and differs between
    # systems in its extensions, so big5 has no such byte reference.)
    east_asian = {949: ("euc-kr", "cp949"), 936: ("gb2312", "gbk")}
    if acp in east_asian:
        charset, codec = east_asian[acp]
        chars = []
        for lead in range(0x81, 0xFF):
            for trail in range(0x40, 0xFF):
                try:
                    ch = bytes([lead, trail]).decode(codec)
                except UnicodeDecodeError:
                    continue
                if len(ch) == 1 and not 0xE000 <= ord(ch) <= 0xF8FF:  # not the private use area
                    chars.append(ch)
        text = "<td>" + "".join(chars) + "</td>"
        print(f"{len(chars)} double-byte characters of code page {acp}")
        out, ours, _ = run.run(charset, "wide", utf16le(text))
        checks.expect_equal(f"{charset}, wide", ours, text.encode(codec))
        if charset == "euc-kr":
            # Node's euc-kr decoder knows the KS X 1001 of 1987 only (bytes
            # A1 to FE, without the euro and registered signs A2E6, A2E7),
            # not the further Hangul of code page 949: decode that part.
            def in_ks_x_1001(c):
                pair = c.encode(codec)
                return pair[0] >= 0xA1 and pair[1] >= 0xA1 and pair not in (b"\xa2\xe6", b"\xa2\xe7")
            text = "<td>" + "".join(c for c in chars if in_ks_x_1001(c)) + "</td>"
            out, ours, _ = run.run(charset, "wide", utf16le(text))
        expect_decoded(charset, out, text)

    known = refs_module.read_differences(args.differences)
    pages = {page: refs_module.WindowsPage(page, known) for page in refs_module.CODEC_OF_PAGE}
    if args.windows_record and os.path.exists(args.windows_record):
        refs_module.check_differences_against_record(known, args.windows_record, checks)
        check_round_trips(args.windows_record, acp, pages, checks)
    else:
        print(f"no record of Windows' conversions at {args.windows_record or '(none given)'}: "
              "the list of differences is taken as it stands")
    index = subprocess.run([args.node, os.path.join(HERE, "jis0208_index.mjs")], check=True,
                           capture_output=True, text=True).stdout
    jis = refs_module.JisReference({c: bytes.fromhex(pair)
                                    for c, pair in json.loads(index).items()})
    check_matrix(run, checks, acp, pages, jis, expect_decoded)
    check_references(run, checks, pages, jis)

    manifest = os.path.join(args.work, "decode.json")
    with open(manifest, "w") as f:
        json.dump(decodes, f)
    node = subprocess.run([args.node, os.path.join(HERE, "whatwg_decode.mjs"), manifest],
                          capture_output=True, text=True)
    sys.stdout.write(node.stdout)
    sys.stderr.write(node.stderr)
    for line in node.stdout.splitlines():
        if line.startswith("node:"):
            passed, failed = (int(x.split()[0]) for x in line[5:].split(","))
            checks.passed += passed
            checks.failed += failed
    if node.returncode != 0 and checks.failed == 0:
        checks.failed += 1

    print(f"{checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
