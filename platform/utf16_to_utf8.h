// utf16_to_utf8.h - UTF-16 text in its UTF-8 form, for the places that hand
// UTF-16 to something that takes UTF-8: the POSIX pipe client's socket path
// and the log server's printed lines. The same on every target; no system
// header.
#ifndef NOX_PLATFORM_UTF16_TO_UTF8_H
#define NOX_PLATFORM_UTF16_TO_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace nox::platform {

// Appends the UTF-8 form of `count` UTF-16 units at `units` to `out`. A
// surrogate pair becomes one four-byte character; a lone surrogate becomes
// U+FFFD. Returns false when the text held a lone surrogate (what was
// appended then stands with its U+FFFD), true otherwise.
inline bool appendUtf8(const char16_t* units, std::size_t count, std::string& out) {
  bool whole = true;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
      whole = false;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return whole;
}

}  // namespace nox::platform

#endif  // NOX_PLATFORM_UTF16_TO_UTF8_H
