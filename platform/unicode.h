// unicode.h - the arithmetic of UTF-16 and UTF-8, written once for every
// place that needs it: the converter's UTF-8 output and its wide insertions
// on POSIX, the POSIX code page layer's UTF-8, the POSIX pipe client's
// socket path and the log server's printed lines. The same on every target;
// no system header.
#ifndef NOX_PLATFORM_UNICODE_H
#define NOX_PLATFORM_UNICODE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace nox::platform::unicode {

// What stands in for a unit or byte that is no character.
constexpr char32_t kReplacement = 0xFFFD;

// The most bytes that one character takes in UTF-8.
constexpr std::size_t kMaxUtf8Bytes = 4;

constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The character beyond the BMP that a high and a low surrogate stand for.
constexpr char32_t combineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The two UTF-16 units of a character beyond the BMP (U+10000 to U+10FFFF).
constexpr char16_t highSurrogateOf(char32_t c) {
  return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
}
constexpr char16_t lowSurrogateOf(char32_t c) {
  return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
}

// Writes the UTF-8 form of the character `c` (U+0000 to U+10FFFF, no
// surrogate) at `out`, which has room for kMaxUtf8Bytes; returns the bytes
// written.
inline std::size_t encodeUtf8(char32_t c, unsigned char* out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

// The character that starts at the UTF-16 unit `unit`, whose next unit is
// `next` (0 where the text ends after `unit`): a surrogate pair is one
// character beyond the BMP and takes two units (`units` is set to 2); a
// surrogate without its partner is no character and gives kReplacement.
constexpr char32_t characterAt(char32_t unit, char32_t next, unsigned& units) {
  units = 1;
  if (isHighSurrogate(unit) && isLowSurrogate(next)) {
    units = 2;
    return combineSurrogates(unit, next);
  }
  return isSurrogate(unit) ? kReplacement : unit;
}

// Appends the UTF-8 form of `count` UTF-16 units at `units` to `out`; a lone
// surrogate becomes U+FFFD. Returns false when the text held a lone surrogate
// (what was appended then stands with its U+FFFD), true otherwise.
inline bool appendUtf8(const char16_t* units, std::size_t count, std::string& out) {
  bool whole = true;
  for (std::size_t i = 0; i < count;) {
    unsigned taken = 1;
    const char32_t c = characterAt(units[i], i + 1 < count ? units[i + 1] : 0, taken);
    whole = whole && !(c == kReplacement && isSurrogate(units[i]));
    unsigned char bytes[kMaxUtf8Bytes];
    out.append(reinterpret_cast<const char*>(bytes), encodeUtf8(c, bytes));
    i += taken;
  }
  return whole;
}

}  // namespace nox::platform::unicode

#endif  // NOX_PLATFORM_UNICODE_H
