"""What each charset of the converter must write, from references that are
not the converter: Python's Microsoft codecs (cp932, gbk, cp949, cp950,
cp1252), corrected only where Windows' own tables differ from them (the
committed list codec_differences.txt, checked against Wine's record of
WideCharToMultiByte), Python's xmlcharrefreplace for numeric references,
Python's iso2022_jp for JIS X 0208, and the WHATWG jis0208 index (Node's
TextDecoder) for the NEC characters of code page 932 that JIS X 0208 lacks.

Used by reference_check.py; kept beside it.
"""
import unicodedata

# The converter's charsets: the Windows code page each is written in, and the
# Python codec for that page.
CODEC_OF_PAGE = {932: "cp932", 936: "gbk", 949: "cp949", 950: "cp950", 1252: "cp1252"}
ROW_CHARSETS = {"iso-8859-1": 1252, "x-sjis": 932, "big5": 950, "euc-kr": 949, "gb2312": 936}
ALL_CHARSETS = ["us-ascii", "iso-8859-1", "iso-2022-jp", "utf-8", "x-sjis", "big5", "euc-kr",
                "gb2312"]

ESC_ROMAN = b"\x1b(J"
ESC_JIS0208 = b"\x1b$B"


def read_differences(path):
    """The committed list: {(code page, unit): (windows bytes, python bytes,
    name)}, None where the side maps no character. A line is
    "w CODEPAGE UNIT WINDOWS PYTHON  # NAME", bytes in hex, "-" for none."""
    known = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            body = line.split("#", 1)[0].split()
            if not body:
                continue
            kind, page, unit, windows, python = body
            assert kind == "w", line
            name = line.split("#", 1)[1].strip() if "#" in line else ""

            def parse(field):
                return None if field == "-" else bytes.fromhex(field)
            known[(int(page), int(unit, 16))] = (parse(windows), parse(python), name)
    return known


def python_bytes(page, c):
    try:
        return c.encode(CODEC_OF_PAGE[page])
    except UnicodeEncodeError:
        return None


class WindowsPage:
    """A Windows code page as Python's codec has it, with Windows' own
    mapping where the list of differences names one."""

    def __init__(self, page, known):
        self.page = page
        self.codec = CODEC_OF_PAGE[page]
        self.overrides = {unit: windows for (p, unit), (windows, _, _) in known.items()
                          if p == page}

    def encode(self, c):
        """The bytes of the character `c` (one code point), or None when the
        page lacks it (Windows writes its default character "?")."""
        if len(c) == 1 and ord(c) in self.overrides:
            return self.overrides[ord(c)]
        if len(c) == 1 and 0xD800 <= ord(c) <= 0xDFFF:
            return None
        return python_bytes(self.page, c)

    def encode_referenced(self, c):
        """Python's xmlcharrefreplace, with Windows' mapping where it
        differs."""
        if len(c) == 1 and ord(c) in self.overrides:
            windows = self.overrides[ord(c)]
            return windows if windows is not None else reference(c)
        return c.encode(self.codec, "xmlcharrefreplace")


def reference(c):
    return c.encode("ascii", "xmlcharrefreplace")


def is_lone_surrogate(c):
    return len(c) == 1 and 0xD800 <= ord(c) <= 0xDFFF


def utf16_units(c):
    return 2 if ord(c) >= 0x10000 else 1


def check_differences_against_record(known, record_path, checks):
    """Every difference between Python's codecs and Wine's record of
    WideCharToMultiByte (units U+0001 to U+FFFF, no surrogates) is in the
    list with both sides' bytes, and the list names nothing else."""
    seen = set()
    with open(record_path) as f:
        for line in f:
            fields = line.split()
            if fields[0] != "w" or len(fields[2]) != 4:
                continue
            page = int(fields[1])
            if page not in CODEC_OF_PAGE:
                continue
            unit = int(fields[2], 16)
            if 0xD800 <= unit <= 0xDFFF:
                continue
            windows = bytes.fromhex(fields[3])
            windows = None if windows == b"?" and unit != 0x3F else windows
            python = python_bytes(page, chr(unit))
            if windows == python:
                continue
            seen.add((page, unit))
            listed = known.get((page, unit))
            checks.expect_equal(f"difference {page} U+{unit:04X} listed with both sides",
                                listed[:2] if listed else None, (windows, python))
    for key in sorted(set(known) - seen):
        checks.expect_equal(f"listed difference {key[0]} U+{key[1]:04X} is one", False, True)


class JisReference:
    """JIS X 0208 bytes (row, cell) of a character: Python's iso2022_jp, or
    the first pointer of the WHATWG jis0208 index (as the WHATWG
    ISO-2022-JP encoder takes it) for the NEC row 13 characters that code
    page 932 adds. `index` maps a character to its first (row, cell)."""

    def __init__(self, index):
        self.index = index

    def pair(self, c):
        try:
            encoded = c.encode("iso2022_jp")
            body = encoded.replace(ESC_JIS0208, b"").replace(b"\x1b(B", b"")
            if encoded.startswith(ESC_JIS0208) and len(body) == 2:
                return body
        except UnicodeEncodeError:
            pass
        return self.index.get(c)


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


# The controls that switch an ISO-2022-JP stream's character sets (ESC, SO,
# SI): the converter never passes them on from the text, so that the text
# cannot change how the rest of the page reads; each is a "?".
SHIFT_CONTROLS = {0x1B, 0x0E, 0x0F}


class Expected:
    """The bytes a text must become, its count of unmapped characters, and
    the text that a browser's decoder reads back from those bytes."""

    def __init__(self):
        self.data = bytearray()
        self.count = 0
        self.decoded = []
        self.jis_mode = "roman"

    def put(self, data, decoded):
        self.data += data
        self.decoded.append(decoded)

    def unmapped(self, c, refs, question_marks=None):
        self.count += 1
        if refs and not is_lone_surrogate(c):
            self.put(reference(c), reference(c).decode())
        else:
            marks = "?" * (question_marks if question_marks is not None else utf16_units(c))
            self.put(marks.encode(), marks)

    def jis(self, mode, data, decoded):
        if mode != self.jis_mode:
            self.data += ESC_JIS0208 if mode == "jis0208" else ESC_ROMAN
            self.jis_mode = mode
        self.put(data, decoded)




def expect_iso2022jp(out, c, sjis, refs, jis):
    """The character `c`, whose Shift_JIS bytes (code page 932) are `sjis`
    (None where 932 lacks it), in ISO-2022-JP."""
    def unmapped():
        if out.jis_mode != "roman":
            out.data += ESC_ROMAN
            out.jis_mode = "roman"
        out.unmapped(c, refs)

    if sjis is None or is_lone_surrogate(c):
        unmapped()
    elif len(sjis) == 1 and sjis[0] < 0x80:
        if sjis[0] in SHIFT_CONTROLS:
            out.jis("roman", b"?", "?")
            out.count += 1
        else:
            out.jis("roman", sjis, c)
    elif len(sjis) == 1 and not 0xA1 <= sjis[0] <= 0xDF:
        unmapped()  # 80, A0, FD to FF (U+0080, U+F8F0 to U+F8F3): no JIS form
    elif len(sjis) == 1:
        wide = widened_kana(c)
        out.jis("jis0208", b"".join(jis.pair(w) for w in wide), wide)
    elif sjis[0] >= 0xF0:
        unmapped()  # the user-defined area and the IBM extensions: not in JIS X 0208
    else:
        pair = jis.pair(c)
        assert pair is not None, f"no JIS X 0208 reference for U+{ord(c):04X}"
        out.jis("jis0208", pair, c)


def expect_wide(charset, chars, refs, pages, jis):
    """What the wide text of `chars` (each one code point, or a lone
    surrogate) must become in `charset`."""
    out = Expected()
    for c in chars:
        if charset == "utf-8":
            if is_lone_surrogate(c):
                out.count += 1
                out.put("\ufffd".encode(), "\ufffd")
            else:
                out.put(c.encode("utf-8"), c)
        elif charset == "us-ascii":
            if ord(c) < 0x80:
                out.put(c.encode("ascii"), c)
            else:
                out.unmapped(c, refs)
        elif charset == "iso-2022-jp":
            expect_iso2022jp(out, c, pages[932].encode(c), refs, jis)
        else:
            encoded = pages[ROW_CHARSETS[charset]].encode(c)
            if encoded is None:
                out.unmapped(c, refs)
            else:
                out.put(encoded, c)
    return out


def expect_narrow(charset, chars, acp, refs, pages, jis):
    """What the narrow text of `chars` must become in `charset`: for
    iso-2022-jp the text is their Shift_JIS bytes, otherwise their bytes in
    the ANSI code page `acp` (`chars` holds only characters that the page
    has). Narrow text in the charset's own code page passes unchanged; other
    narrow text is widened from the ANSI code page and written as wide text
    is; us-ascii without references writes one "?" for each byte from 80 on
    and counts the characters."""
    if charset == "iso-2022-jp":
        return expect_wide(charset, chars, refs, pages, jis)
    if charset == "us-ascii" and not refs:
        out = Expected()
        for c in chars:
            if ord(c) < 0x80:
                out.put(c.encode("ascii"), c)
            else:
                out.unmapped(c, False, question_marks=len(pages[acp].encode(c)))
        return out
    if ROW_CHARSETS.get(charset) == acp:
        out = Expected()
        for c in chars:
            out.put(pages[acp].encode(c), c)
        return out
    return expect_wide(charset, chars, refs, pages, jis)


def narrow_input(charset, chars, acp, pages):
    page = pages[932] if charset == "iso-2022-jp" else pages[acp]
    return b"".join(page.encode(c) for c in chars)


def holds(charset, c, acp, pages):
    """Whether the narrow text of `charset` under `acp` can carry `c`."""
    page = pages[932] if charset == "iso-2022-jp" else pages[acp]
    return not is_lone_surrogate(c) and page.encode(c) is not None
