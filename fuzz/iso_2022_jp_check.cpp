// iso_2022_jp_check.cpp - see iso_2022_jp_check.h.
#include "iso_2022_jp_check.h"

namespace nox::fuzz {
namespace {

// Checks byte streams for two encodings and reports the first error with its byte index, or an
// empty text when there is none. The ISO-2022-JP check runs a state machine in which escapes
// choose the mode and two-byte text alternates between leadByte and trailByte. The UTF-8 check
// keeps no state between characters: it assembles one code point at a time and then tests its
// value.
enum class State { ascii, roman, katakana, leadByte, trailByte };

std::string at(const char* what, std::size_t index) {
  return std::string(what) + " at byte " + std::to_string(index);
}

}  // namespace

std::string iso2022JpDecodeError(const std::string& bytes) {
  State state = State::ascii;
  // The decoder's output state serves only its recovery from an unknown
  // escape, which is an error here, so it is not kept.
  bool outputFlag = false;  // set by an escape, cleared by a character
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      if (state == State::trailByte) {
        return at("escape inside a two-byte code", i);
      }
      // An escape is three bytes, so both bytes after 1B must exist before they are read.
      if (i + 2 >= bytes.size()) {
        return at("cut-off escape", i);
      }
      const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
      State next;
      if (b1 == '(' && b2 == 'B') {
        next = State::ascii;
      } else if (b1 == '(' && b2 == 'J') {
        next = State::roman;
      } else if (b1 == '(' && b2 == 'I') {
        next = State::katakana;
      } else if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
        next = State::leadByte;
      } else {
        return at("unknown escape", i);
      }
      // Two escapes with no character between them are an error.
      if (outputFlag) {
        // The flag is still set when no character came since the last escape, so 1B 24 42 1B 28 4A
        // fails at byte 3. An escape that ends the stream passes.
        return at("escape right after an escape", i);
      }
      state = next;
      outputFlag = true;
      // Together with the loop's own step this moves past the three bytes of the escape.
      i += 2;
      continue;
    }
    switch (state) {
      case State::ascii:
      case State::roman:
        if (b == 0x0E || b == 0x0F || b >= 0x80) {
          return at("byte not allowed in single-byte mode", i);
        }
        outputFlag = false;
        break;
      case State::katakana:
        // A line feed is outside this range too, so a line in katakana mode must switch mode by an
        // escape before it ends.
        if (b < 0x21 || b > 0x5F) {
          return at("byte not allowed in katakana mode", i);
        }
        outputFlag = false;
        break;
      case State::leadByte:
        if (b == 0x0A) {
          // A line feed resets the decoder to ASCII.
          state = State::ascii;
          outputFlag = false;
          break;
        }
        if (b < 0x21 || b > 0x7E) {
          return at("bad first byte of a two-byte code", i);
        }
        outputFlag = false;
        // The state now records an open pair: until its second byte arrives, an escape or the end
        // of the stream is an error.
        state = State::trailByte;
        break;
      case State::trailByte:
        if (b < 0x21 || b > 0x7E) {
          return at("bad second byte of a two-byte code", i);
        }
        // Back to leadByte, not ASCII: further pairs follow without a new escape.
        state = State::leadByte;
        break;
    }
  }
  if (state == State::trailByte) {
    return "two-byte code cut off at the end";
  }
  return std::string();
}

std::string utf8Error(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    unsigned long c;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07;
    } else {
      return at("bad lead byte", i);
    }
    // Tested before the loop, which can then read the continuation bytes without a bounds check of
    // its own.
    if (i + length > bytes.size()) {
      return at("cut-off sequence", i);
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) {
        return at("bad continuation byte", i + k);
      }
      c = (c << 6) | (t & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. E0 80 80 gives 0, below
    // 0x800, and is refused as overlong.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length]) {
      return at("overlong form", i);
    }
    // The lead and continuation tests let these through: ED A0 80 assembles to 0xD800.
    if (c >= 0xD800 && c <= 0xDFFF) {
      return at("surrogate", i);
    }
    // Lead F4 can still overshoot: F4 90 80 80 assembles to 0x110000.
    if (c > 0x10FFFF) {
      return at("beyond U+10FFFF", i);
    }
    i += length;
  }
  return std::string();
}

}  // namespace nox::fuzz
