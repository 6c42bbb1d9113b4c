// unmappable.cpp - see unmappable.h.
#include "charset/unmappable.h"

namespace nox::charset {

std::size_t writeCharacterReference(char32_t c, char* out) {
  char digits[7];
  std::size_t count = 0;
  // Digits come out lowest first: 12354 is stored as 4, 5, 3, 2, 1, and the loop below reads them
  // back from the end.
  do {
    digits[count++] = static_cast<char>('0' + c % 10);
    c /= 10;
  } while (c != 0);
  std::size_t at = 0;
  out[at++] = '&';
  out[at++] = '#';
  while (count > 0) {
    out[at++] = digits[--count];
  }
  out[at++] = ';';
  return at;
}

}  // namespace nox::charset
