#!/usr/bin/env python3
"""Writes the list of the units in which Windows' code pages (Wine's record
of WideCharToMultiByte with the library's flags, written by the win32 suite)
differ from Python's codecs, one line a character with its name, under the
reason for its kind. The result is codec_differences.txt; reference_check.py
checks the committed list against the record on every run that has one.

  codec_differences.py RECORD > codec_differences.txt
"""
import sys
import unicodedata

from charset_references import CODEC_OF_PAGE, python_bytes

# Each kind of difference, in the order of the file, with its reason.
REASONS = [
    ("undefined-byte",
     "Bytes that the page leaves undefined (1252: 81 8D 8F 90 9D; 949 and 950: 80): "
     "Windows maps each to the C1 control of the same number and back, so that any "
     "byte survives a round trip; Python's codec has no such mapping."),
    ("euro-936",
     "Code page 936 holds the euro sign as the single byte 80 (Windows' GBK); Python's "
     "gbk codec lacks it (its gb18030 has it at A2E3)."),
    ("best-fit-932",
     "Python's cp932 maps these six to the JIS X 0208 bytes that Windows reads as other "
     "characters (81 91 is U+FFE0, 81 92 U+FFE1, 81 CA U+FFE2, 81 61 U+2225, 81 7C "
     "U+FF0D, 81 60 U+FF5E); Windows holds them only as best-fit look-alikes, which "
     "WC_NO_BEST_FIT_CHARS refuses: the default character."),
    ("ibm-twice-932",
     "Code page 932 holds the IBM extensions twice, as the NEC-selected rows 89 to 92 "
     "(ED 40 to EE FC) and as the IBM rows (FA 40 to FC 4B). Windows writes the IBM "
     "code, Python's cp932 the NEC-selected one; both read back as the character."),
    ("best-fit-950",
     "Python's cp950 maps these to bytes that Windows reads as other characters (A2 46 "
     "is U+FFE0, A2 47 U+FFE1, A2 44 U+FFE5, A1 45 U+2027, A1 C2 U+00AF, A1 E3 U+FF5E, "
     "A1 F3 U+2299, A1 F2 U+2295, A1 4E U+FE51); Windows holds them only as best-fit "
     "look-alikes, which WC_NO_BEST_FIT_CHARS refuses: the default character."),
    ("eten-950",
     "The ETEN extensions at C6 A1 to C7 FC (kana, Cyrillic, circled and parenthesized "
     "numbers): Python's cp950 maps them to those characters; Windows' 950 keeps these "
     "bytes in its user-defined area (U+F6B1 on) and lacks the characters: the default "
     "character."),
    ("box-twice-950",
     "Code page 950 holds four box-drawing characters twice, at A2 A4 to A2 A7 and at "
     "F9 F9, F9 E9, F9 EB, F9 EA (the ETEN box set). Windows writes the F9 code, "
     "Python's cp950 the A2 one; both read back as the character."),
    ("user-defined",
     "The Private Use Area: Windows maps it onto the pairs that the page reserves for "
     "users or leaves unassigned, and onto its unassigned single byte FF (936: the rows "
     "AA to AF and F8 to FE, the trail bytes 40 to A0 of A1 to A7, and free cells of A2 "
     "to A9, D7 and FE; 949: the rows C9 and FE; 950: the rows 81 to A0 and FA to FE, "
     "and C6 A1 to C8 FE); Python's codecs have no such mapping."),
]


def kind_of(page, unit, windows, python):
    if 0xE000 <= unit <= 0xF8FF and python is None:
        return "user-defined"
    if unit < 0x100 and windows == bytes([unit]) and python is None:
        return "undefined-byte"
    if page == 936 and unit == 0x20AC:
        return "euro-936"
    if page == 932:
        return "best-fit-932" if windows is None else "ibm-twice-932"
    if page == 950 and windows is None:
        return "eten-950" if python[0] in (0xC6, 0xC7) else "best-fit-950"
    if page == 950:
        return "box-twice-950"
    raise SystemExit(f"a difference of no known kind: {page} U+{unit:04X}")


def main():
    found = {kind: [] for kind, _ in REASONS}
    with open(sys.argv[1]) as f:
        for line in f:
            fields = line.split()
            if fields[0] != "w" or len(fields[2]) != 4 or int(fields[1]) not in CODEC_OF_PAGE:
                continue
            page, unit = int(fields[1]), int(fields[2], 16)
            if 0xD800 <= unit <= 0xDFFF:
                continue
            windows = bytes.fromhex(fields[3])
            windows = None if windows == b"?" and unit != 0x3F else windows
            python = python_bytes(page, chr(unit))
            if windows != python:
                found[kind_of(page, unit, windows, python)].append((page, unit, windows, python))
    print("# Characters that Windows' code pages (WideCharToMultiByte with")
    print("# WC_NO_BEST_FIT_CHARS, as Wine has them) write otherwise than Python's")
    print("# codecs (cp932, gbk, cp949, cp950, cp1252), one a line:")
    print("#   w CODE-PAGE UNIT WINDOWS PYTHON  # NAME")
    print("# bytes in hex, \"-\" where the side lacks the character. The charset")
    print("# references take Windows' side here. Written by codec_differences.py from")
    print("# the win32 suite's record; reference_check.py holds it against the record.")
    for kind, reason in REASONS:
        rows = found[kind]
        if not rows:
            continue
        print("#")
        words, line = reason.split(), "#"
        for word in words:
            if len(line) + 1 + len(word) > 78:
                print(line)
                line = "#"
            line += " " + word
        print(line)
        for page, unit, windows, python in rows:
            name = unicodedata.name(chr(unit), "")
            if not name:
                name = "PRIVATE USE" if 0xE000 <= unit <= 0xF8FF else "<control>"
            print(f"w {page} {unit:04X} {windows.hex().upper() if windows else '-'} "
                  f"{python.hex().upper() if python else '-'}  # {name}")


if __name__ == "__main__":
    main()
