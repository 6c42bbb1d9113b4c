// code_page_tables.h (POSIX) - the conversion tables of the code pages that
// the POSIX layer converts itself. The tables are generated at build time by
// code_page_tables.py from Python's codecs, with Windows' own rules where
// Windows goes beyond the published mappings.
#ifndef NOX_PLATFORM_POSIX_CODE_PAGE_TABLES_H
#define NOX_PLATFORM_POSIX_CODE_PAGE_TABLES_H

#include <cstddef>
#include <cstdint>

namespace nox::platform::tables {

struct CodePageTable {
  unsigned codePage;
  std::uint16_t defaultUnit;  // what a lead byte without a valid pair becomes
  // Index: the byte; its UTF-16 unit (0 for the lead bytes of a double-byte
  // page).
  const std::uint16_t* single;
  // Index: the byte; 1 + its row of `pairs` when it is a lead byte, else 0.
  // Null for a single-byte page: that a page has lead bytes is what makes it
  // double-byte, so no other field says so.
  const std::uint8_t* leadRow;
  // Index: [row][trail byte]; the unit of the pair, `defaultUnit` when the
  // pair is none.
  const std::uint16_t (*pairs)[256];
  // Index: the high byte of a UTF-16 unit; its block in `reverseBlocks`.
  const std::uint16_t* reverseIndex;
  // Index: [block][low byte of the unit]; the unit's byte, or lead << 8 |
  // trail; 0 when the page lacks the unit. Units below 80 are ASCII in
  // every page and are not looked up.
  const std::uint16_t (*reverseBlocks)[256];
};

extern const CodePageTable kCodePageTables[];
extern const std::size_t kCodePageTableCount;

}  // namespace nox::platform::tables

#endif  // NOX_PLATFORM_POSIX_CODE_PAGE_TABLES_H
