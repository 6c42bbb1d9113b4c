// unmappable.h - what an insertion does with a character that its charset
// cannot hold: the converter's choice, and the count it keeps.
#ifndef NOX_CHARSET_UNMAPPABLE_H
#define NOX_CHARSET_UNMAPPABLE_H

#include <cstddef>

namespace nox::charset {

struct Unmapped {
  bool asReference;    // write "&#N;" rather than "?"
  std::size_t& count;  // the converter's count, raised once a character
};

// The longest reference: "&#1114111;".
constexpr std::size_t kMaxReferenceBytes = 10;

// Writes the decimal numeric character reference of the code point `c`
// (U+0001 to U+10FFFF, no surrogate) at `out`, which has room for
// kMaxReferenceBytes; returns the bytes written. Decimal, as browsers
// themselves send form data that a charset cannot hold.
std::size_t writeCharacterReference(char32_t c, char* out);

}  // namespace nox::charset

#endif  // NOX_CHARSET_UNMAPPABLE_H
