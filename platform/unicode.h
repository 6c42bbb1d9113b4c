// unicode.h - the arithmetic of UTF-16 and UTF-8, written once for every
// place that needs it: the converter's UTF-8 output and its wide insertions
// on POSIX, the POSIX code page layer's UTF-8, the POSIX pipe client's
// socket path and the log server's printed lines, and the one UTF-8
// decoder. The same on every target; no system header.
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

// The continuation bytes that follow the UTF-8 byte `lead`: C2 to DF one,
// E0 to EF two, F0 to F4 three; 0 for ASCII and for a byte that starts
// nothing (80 to C1, F5 to FF).
constexpr unsigned utf8Continuations(unsigned lead) {
  return lead >= 0xC2 && lead <= 0xDF   ? 1
         : lead >= 0xE0 && lead <= 0xEF ? 2
         : lead >= 0xF0 && lead <= 0xF4 ? 3
                                        : 0;
}

constexpr bool isUtf8Continuation(unsigned byte) { return (byte & 0xC0) == 0x80; }

// One step of reading UTF-8: the character at the start and the bytes it
// takes.
struct Utf8Step {
  char32_t character;  // kReplacement where the bytes are no character
  unsigned bytes;      // at least 1
  bool wellFormed;
};

// Reads the character that starts at `at` in UTF-8 text ending at `end`
// (at < end). Where no well-formed sequence starts, the step takes the
// sequence's maximal subpart (Unicode 15, 3.9 U+FFFD substitution), as
// Python's codecs and the WHATWG decoder do: the lead byte and the
// continuation bytes that could still have made a character with it. It
// goes wrong at the first byte that is no continuation byte, at the end of
// the text, or at the first continuation byte when that makes the sequence
// overlong, a surrogate or beyond U+10FFFF. So a lone continuation byte, C0,
// C1 and F5 to FF take one byte each, and the bytes after a broken sequence
// are read for what they are.
constexpr Utf8Step decodeUtf8(const unsigned char* at, const unsigned char* end) {
  const unsigned lead = *at;
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  const unsigned continuations = utf8Continuations(lead);
  if (continuations == 0) {
    return {kReplacement, 1, false};
  }
  // The range of the first continuation byte; all later ones are 80 to BF.
  const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  char32_t value = lead & (0x3Fu >> continuations);
  for (unsigned i = 1; i <= continuations; ++i) {
    const unsigned next = at + i < end ? at[i] : 0;
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
      return {kReplacement, i, false};
    }
    value = value << 6 | (next & 0x3F);
  }
  return {value, continuations + 1, true};
}

// Appends the UTF-8 form of `count` UTF-16 units to `out`, where units[i]
// is the i-th unit (a pointer, or a view of units kept in another form); a
// lone surrogate becomes U+FFFD. Returns false when the text held a lone
// surrogate (what was appended then stands with its U+FFFD), true otherwise.
template <typename Units>
bool appendUtf8(const Units& units, std::size_t count, std::string& out) {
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
