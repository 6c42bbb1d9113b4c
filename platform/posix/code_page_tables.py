#!/usr/bin/env python3
"""Writes the POSIX code page tables (C++) from Python's own codecs.

  code_page_tables.py OUTPUT.cpp

Python's codecs (cp932, gbk, cp949, cp950, cp874, cp1250 to cp1258) are
built from the vendors' published mapping tables and are an independent
source. Where Windows' conversions go beyond those tables, the rules below
say what Windows does; tests/code_page holds the result against Windows'
own conversions, byte for byte.
"""
import sys
from dataclasses import dataclass, field
from typing import Callable, Optional


def in_ranges(value, ranges):
    return any(low <= value <= high for low, high in ranges)


def decode_one(codec, raw):
    try:
        text = raw.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) == 1 and ord(text) < 0x10000:
        return ord(text)
    return None


def encode_one(codec, unit):
    try:
        return chr(unit).encode(codec)
    except UnicodeEncodeError:
        return None


# Characters that decode from more than one pair of 932: Windows writes the
# JIS X 0208 pair first, then NEC's row 13 (lead 87), then IBM's extension
# (FA to FC), and NEC's copy of IBM's extension (ED, EE) last.
def rank_932(pair):
    lead = pair[0]
    if lead in (0xED, 0xEE):
        return 3
    if lead >= 0xFA:
        return 2
    if lead == 0x87:
        return 1
    return 0


def prefer_932(unit, candidates):
    return min(candidates, key=rank_932)


# Box-drawing characters that 950 has twice: Windows writes the F9 forms.
PREFERRED_950 = {0x2550: b"\xf9\xf9", 0x255E: b"\xf9\xe9", 0x2561: b"\xf9\xeb", 0x256A: b"\xf9\xea"}


def prefer_950(unit, candidates):
    return PREFERRED_950.get(unit)


@dataclass(frozen=True)
class Page:
    """Every fact the tables hold about one Windows code page. Every page
    here is ASCII-compatible: bytes and units below 80 stand for themselves."""
    number: int
    codec: str  # Python's codec, the published mapping
    # A double-byte page's lead and trail byte ranges; none for a
    # single-byte page.
    leads: tuple = ()
    trails: tuple = ()
    # What a lead byte without a valid pair becomes, and what a single byte
    # that neither the codec nor `singles` defines becomes in a double-byte
    # page.
    default: int = 0x003F
    # Single bytes (neither ASCII nor lead bytes) that Windows gives a unit
    # of its own to where the codec gives none.
    singles: dict = field(default_factory=dict)
    # A single-byte page whose undefined bytes from A0 on Windows maps to
    # private use units, in byte order from this one.
    private_use: Optional[int] = None
    # A double-byte page's user-defined areas: (first pair, last pair, first
    # unit, mode). Windows gives their byte pairs private use characters,
    # counted up from the first one over the valid pairs of the range in
    # byte order. "gaps" skips the pairs that the codec already decodes
    # (936's and 949's areas interleave with assigned rows); "all" takes
    # every pair (950's C6A1 to C8FE, where Python's cp950 decodes the ETEN
    # extension's kana and Windows does not).
    user_defined: tuple = ()
    # Which of several byte sequences for one unit Windows writes, where the
    # codec's own choice is not it: (unit, candidates) -> sequence or None.
    prefer: Optional[Callable] = None

    @property
    def width(self):
        return 2 if self.leads else 1


# Index: none; the pages in the order the library searches them, the pages
# most asked for first. In the double-byte pages 80 stays U+0080 (the euro
# sign in 936), A0 and FD to FF go to the private use area.
PAGES = [
    Page(932, "cp932", leads=((0x81, 0x9F), (0xE0, 0xFC)), trails=((0x40, 0x7E), (0x80, 0xFC)),
         default=0x30FB,
         singles={0x80: 0x0080, 0xA0: 0xF8F0, 0xFD: 0xF8F1, 0xFE: 0xF8F2, 0xFF: 0xF8F3},
         user_defined=((0xF040, 0xF9FC, 0xE000, "gaps"),), prefer=prefer_932),
    Page(1252, "cp1252"),
    Page(936, "gbk", leads=((0x81, 0xFE),), trails=((0x40, 0x7E), (0x80, 0xFE)),
         singles={0x80: 0x20AC, 0xFF: 0xF8F5},
         user_defined=(
             (0xAAA1, 0xAFFE, 0xE000, "gaps"), (0xF8A1, 0xFDFE, 0xE234, "gaps"),
             (0xFEA1, 0xFEFE, 0xE468, "gaps"), (0xA140, 0xA2A0, 0xE4C6, "gaps"),
             (0xA340, 0xA4A0, 0xE586, "gaps"), (0xA540, 0xA5A0, 0xE646, "gaps"),
             (0xA640, 0xA6A0, 0xE6A6, "gaps"), (0xA740, 0xA7A0, 0xE706, "gaps"),
             # GBK's unassigned pairs inside assigned rows, as GB18030 maps them.
             (0xA2AB, 0xA2FE, 0xE766, "gaps"), (0xA4F4, 0xA4FE, 0xE772, "gaps"),
             (0xA5F7, 0xA5FE, 0xE77D, "gaps"), (0xA6B9, 0xA6FE, 0xE785, "gaps"),
             (0xA7C2, 0xA9FE, 0xE7A0, "gaps"), (0xD7FA, 0xD7FE, 0xE810, "gaps"),
             (0xFE50, 0xFEA0, 0xE815, "gaps"))),
    Page(949, "cp949", leads=((0x81, 0xFE),), trails=((0x41, 0x5A), (0x61, 0x7A), (0x81, 0xFE)),
         singles={0x80: 0x0080, 0xFF: 0xF8F7},
         user_defined=((0xC9A1, 0xC9FE, 0xE000, "gaps"), (0xFEA1, 0xFEFE, 0xE05E, "gaps"))),
    Page(950, "cp950", leads=((0x81, 0xFE),), trails=((0x40, 0x7E), (0xA1, 0xFE)),
         singles={0x80: 0x0080, 0xFF: 0xF8F8},
         user_defined=((0x8140, 0x8DFE, 0xEEB8, "gaps"), (0x8E40, 0xA0FE, 0xE311, "gaps"),
                       (0xC6A1, 0xC8FE, 0xF6B1, "all"), (0xFA40, 0xFEFE, 0xE000, "gaps")),
         prefer=prefer_950),
    Page(874, "cp874", private_use=0xF8C1),
    Page(1250, "cp1250"),
    Page(1251, "cp1251"),
    Page(1253, "cp1253", private_use=0xF8F9),
    Page(1254, "cp1254"),
    # CA is U+05BA, which Unicode added after the codec's table.
    Page(1255, "cp1255", singles={0xCA: 0x05BA}, private_use=0xF88D),
    Page(1256, "cp1256"),
    Page(1257, "cp1257", private_use=0xF8FC),
    Page(1258, "cp1258"),
]


def single_byte_table(page):
    # A byte the codec leaves undefined is, in Windows' own tables, the C1
    # control of the same value (bytes 80 to 9F) or the page's next private
    # use character.
    table = list(range(256))
    private_use = page.private_use
    for b in range(0x80, 256):
        unit = page.singles.get(b, decode_one(page.codec, bytes([b])))
        if unit is None and b >= 0xA0 and private_use is not None:
            unit = private_use
            private_use += 1
        table[b] = b if unit is None else unit
    return table


def double_byte_tables(page):
    single = [0] * 256
    for b in range(256):
        if b < 0x80:
            single[b] = b
        elif not in_ranges(b, page.leads):
            single[b] = page.singles.get(b, decode_one(page.codec, bytes([b])) or page.default)
    pairs = {}
    for lead in range(256):
        if not in_ranges(lead, page.leads):
            continue
        for trail in range(256):
            if in_ranges(trail, page.trails):
                unit = decode_one(page.codec, bytes([lead, trail]))
                if unit is not None:
                    pairs[(lead, trail)] = unit
    for first, last, unit, mode in page.user_defined:
        for code in range(first, last + 1):
            lead, trail = code >> 8, code & 0xFF
            if not in_ranges(lead, page.leads) or not in_ranges(trail, page.trails):
                continue
            if mode == "gaps" and (lead, trail) in pairs:
                continue
            pairs[(lead, trail)] = unit
            unit += 1
    return single, pairs


def reverse_table(codec, decoded, prefer):
    """unit -> bytes, for the units that some byte sequence decodes to. The
    codec's own choice where it decodes back to the unit (no look-alikes);
    otherwise the first sequence, or the one `prefer` ranks first."""
    sequences = {}
    for raw, unit in sorted(decoded.items(), key=lambda item: (len(item[0]), item[0])):
        sequences.setdefault(unit, []).append(raw)
    reverse = {}
    for unit, candidates in sequences.items():
        if unit < 0x80:
            continue
        chosen = encode_one(codec, unit)
        if chosen is None or decoded.get(chosen) != unit:
            chosen = candidates[0]
        if prefer and len(candidates) > 1:
            chosen = prefer(unit, candidates) or chosen
        reverse[unit] = chosen
    return reverse


def c_array(values, per_line=16, width=4):
    lines = []
    for at in range(0, len(values), per_line):
        lines.append("    " + ", ".join(f"0x{v:0{width}X}" for v in values[at:at + per_line]) + ",")
    return "\n".join(lines)


def emit_reverse(out, name, reverse):
    # Two levels: the high byte of the unit picks a block of 256 entries;
    # block 0 is empty. An entry is the byte, or lead << 8 | trail; 0: none.
    blocks = [[0] * 256]
    index = [0] * 256
    for high in range(256):
        block = [0] * 256
        for low in range(256):
            raw = reverse.get(high << 8 | low)
            if raw is not None:
                block[low] = raw[0] if len(raw) == 1 else raw[0] << 8 | raw[1]
        if any(block):
            index[high] = len(blocks)
            blocks.append(block)
    out.append(f"// Index: the high byte of a UTF-16 unit; the block of {name}Blocks for it.")
    out.append(f"static const std::uint16_t {name}Index[256] = {{\n{c_array(index)}\n}};")
    out.append(f"// Index: [block][low byte of the unit]; the bytes, lead << 8 | trail for a pair.")
    out.append(f"static const std::uint16_t {name}Blocks[{len(blocks)}][256] = {{")
    for block in blocks:
        out.append(f"  {{\n{c_array(block)}\n  }},")
    out.append("};")


def main():
    out = [
        "// Generated at build time by platform/posix/code_page_tables.py from Python's",
        "// codecs; do not edit.",
        '#include "platform/posix/code_page_tables.h"',
        "",
        "#include <cstdint>",
        "",
        "namespace nox::platform::tables {",
        "namespace {",
    ]
    entries = []
    for page in PAGES:
        n = page.number
        if page.width == 1:
            single = single_byte_table(page)
            decoded = {bytes([b]): single[b] for b in range(0x80, 256)}
            out.append(f"// Index: the byte; the UTF-16 unit it stands for.")
            out.append(f"static const std::uint16_t k{n}Single[256] = {{\n{c_array(single)}\n}};")
            emit_reverse(out, f"k{n}Reverse", reverse_table(page.codec, decoded, None))
            entries.append(f"    {{{n}, 0x{page.default:04X}, k{n}Single, nullptr, nullptr, "
                           f"k{n}ReverseIndex, k{n}ReverseBlocks}},")
            continue
        single, pairs = double_byte_tables(page)
        leads = sorted({lead for lead, _ in pairs} | {
            b for b in range(256) if in_ranges(b, page.leads)})
        rows = []
        lead_row = [0] * 256
        for lead in leads:
            lead_row[lead] = len(rows) + 1
            rows.append([pairs.get((lead, trail), page.default) for trail in range(256)])
        decoded = {bytes([b]): single[b] for b in range(0x80, 256) if lead_row[b] == 0}
        decoded.update({bytes(key): unit for key, unit in pairs.items()})
        out.append(f"// Index: the byte; its UTF-16 unit, 0 for a lead byte.")
        out.append(f"static const std::uint16_t k{n}Single[256] = {{\n{c_array(single)}\n}};")
        out.append(f"// Index: the byte; 1 + its row of k{n}Pairs when it is a lead byte, else 0.")
        out.append(f"static const std::uint8_t k{n}LeadRow[256] = {{\n"
                   f"{c_array(lead_row, width=2)}\n}};")
        out.append(f"// Index: [row of the lead byte][trail byte]; the UTF-16 unit of the pair.")
        out.append(f"static const std::uint16_t k{n}Pairs[{len(rows)}][256] = {{")
        for row in rows:
            out.append(f"  {{\n{c_array(row)}\n  }},")
        out.append("};")
        emit_reverse(out, f"k{n}Reverse", reverse_table(page.codec, decoded, page.prefer))
        entries.append(f"    {{{n}, 0x{page.default:04X}, k{n}Single, k{n}LeadRow, "
                       f"k{n}Pairs, k{n}ReverseIndex, k{n}ReverseBlocks}},")
    out.append("}  // namespace")
    out.append("")
    out.append("// Index: none; searched by code page, the pages most asked for first.")
    out.append("const CodePageTable kCodePageTables[] = {")
    out.extend(entries)
    out.append("};")
    out.append("const std::size_t kCodePageTableCount = sizeof kCodePageTables / "
               "sizeof kCodePageTables[0];")
    out.append("")
    out.append("}  // namespace nox::platform::tables")
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
