#!/usr/bin/env python3
"""Holds the converter's output against independent references.

Runs charset_filter (the real converter, under Wine for the Windows build)
over generated texts and compares its bytes with Python's codecs, then has
Node's TextDecoder (the WHATWG decoders that browsers use) decode the same
output and compares the text with what went in.

  reference_check.py --filter PROGRAM [--emulator RUNNER] --work DIR [--node NODE]
                     [--expect-acp CODEPAGE]

Ends with "N passed, M failed" and a non-zero status when anything failed.
"""
import argparse
import json
import os
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ESC_ROMAN = b"\x1b(J"
ESC_ASCII = b"\x1b(B"
ESC_JIS0208 = b"\x1b$B"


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

    def run(self, charset, mode, data):
        self.count += 1
        source = os.path.join(self.work, f"in-{self.count}-{charset}-{mode}")
        target = os.path.join(self.work, f"out-{self.count}-{charset}-{mode}")
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run(self.command + [charset, mode, source, target], check=True)
        with open(target, "rb") as f:
            return target, f.read()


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


SPACING_MARKS = {"\u3099": "\u309b", "\u309a": "\u309c"}


def widened_kana(halfwidth):
    """The full-width form of half-width katakana text by Unicode's own
    compatibility mapping (NFKC), kept only where JIS X 0208 has the result:
    a kana and mark that compose to a character outside JIS X 0208 stay two
    characters, and a mark on its own is the spacing mark."""
    composed = unicodedata.normalize("NFKC", halfwidth)
    try:
        composed.encode("iso2022_jp")
        if not any(c in SPACING_MARKS for c in composed):
            return composed
    except UnicodeEncodeError:
        pass
    return "".join(SPACING_MARKS.get(c, c)
                   for ch in halfwidth for c in unicodedata.normalize("NFKC", ch))


def utf16le(text):
    return text.encode("utf-16-le", "surrogatepass")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filter", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("--node", default="node")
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
    out, ours = run.run("iso-2022-jp", "narrow", raw)
    checks.expect_equal("JIS X 0208 one by one, narrow", as_python_writes_it(ours),
                        python_iso2022jp(text))
    raw, text = with_ascii_every(pairs, 97)
    out, ours = run.run("iso-2022-jp", "narrow", raw)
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
    out, ours = run.run("iso-2022-jp", "narrow", raw)
    checks.expect_equal("half-width katakana", as_python_writes_it(ours), python_iso2022jp(expected))
    expect_decoded("iso-2022-jp", out, expected)

    # Wide text through ISO-2022-JP reaches Shift_JIS whatever the ANSI code
    # page. The wide text is what Windows (and the WHATWG decoder) read the
    # Shift_JIS bytes as; the bytes must be those of the narrow path.
    raw = b"".join(b for b, _ in pairs)
    wide_text = raw.decode("cp932")
    out, ours = run.run("iso-2022-jp", "wide", utf16le(wide_text))
    checks.expect_equal("JIS X 0208, wide", as_python_writes_it(ours),
                        python_iso2022jp(raw.decode("shift_jis")))
    expect_decoded("iso-2022-jp", out, wide_text)

    # UTF-8: every BMP code point, every pair, and lone surrogates.
    bmp = "".join(chr(c) for c in range(1, 0x10000) if not 0xD800 <= c <= 0xDFFF)
    out, ours = run.run("utf-8", "wide", utf16le(bmp))
    checks.expect_equal("UTF-8, every BMP code point", ours, bmp.encode("utf-8"))
    expect_decoded("utf-8", out, bmp)
    astral = "".join(chr(c) for c in range(0x10000, 0x110000))
    out, ours = run.run("utf-8", "wide", utf16le(astral))
    checks.expect_equal("UTF-8, every surrogate pair", ours, astral.encode("utf-8"))
    expect_decoded("utf-8", out, astral)
    lone = "".join(chr(s) + "a" for s in range(0xD800, 0xE000))
    lone += "\udc00\ud800" + "\ud800"
    out, ours = run.run("utf-8", "wide", utf16le(lone))
    replaced = "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in lone)
    checks.expect_equal("UTF-8, lone surrogates", ours, replaced.encode("utf-8"))
    decodes.append(["utf-8", out, out + ".utf16", True])  # Node: input.toWellFormed()
    with open(out + ".utf16", "wb") as f:
        f.write(utf16le(lone))

    # UTF-8 from narrow text in the ANSI code page.
    if acp == 932:
        raw = b"".join(b for b, _ in pairs) + bytes(range(0xA1, 0xE0)) + b"<p>"
        out, ours = run.run("utf-8", "narrow", raw)
        checks.expect_equal("UTF-8 from code page 932", ours, raw.decode("cp932").encode("utf-8"))
    elif acp == 1252:
        raw = bytes(b for b in range(1, 256) if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D))
        out, ours = run.run("utf-8", "narrow", raw)
        checks.expect_equal("UTF-8 from code page 1252", ours, raw.decode("cp1252").encode("utf-8"))

    # x-sjis: narrow Shift_JIS as it is where the ANSI code page is 932;
    # wide text in code page 932 whatever the ANSI code page.
    raw = b"<p>" + b"".join(b for b, _ in pairs) + bytes(range(0xA1, 0xE0)) + b"</p>"
    if acp == 932:
        out, ours = run.run("x-sjis", "narrow", raw)
        checks.expect_equal("x-sjis, narrow", ours, raw)
        expect_decoded("shift_jis", out, raw.decode("cp932"))
    text = raw.decode("cp932")
    out, ours = run.run("x-sjis", "wide", utf16le(text))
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
        out, ours = run.run(charset, "wide", utf16le(text))
        checks.expect_equal(f"{charset}, wide", ours, text.encode(codec))
        if charset == "euc-kr":
            # Node's euc-kr decoder knows the KS X 1001 of 1987 only (bytes
            # A1 to FE, without the euro and registered signs A2E6, A2E7),
            # not the further Hangul of code page 949: decode that part.
            def in_ks_x_1001(c):
                pair = c.encode(codec)
                return pair[0] >= 0xA1 and pair[1] >= 0xA1 and pair not in (b"\xa2\xe6", b"\xa2\xe7")
            text = "<td>" + "".join(c for c in chars if in_ks_x_1001(c)) + "</td>"
            out, ours = run.run(charset, "wide", utf16le(text))
        expect_decoded(charset, out, text)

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
