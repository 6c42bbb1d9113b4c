// utf8_text.cpp - see utf8_text.h.
#include "utf8_text.h"

#include <cstdint>

namespace example {
namespace {

constexpr nox::WideChar kReplacement = 0xFFFD;

// The range that the second byte of a sequence must lie in, by lead byte;
// later bytes are always 80 to BF. These bounds keep out overlong forms,
// surrogates and values past U+10FFFF.
struct Lead {
  int continuations;   // bytes that follow the lead
  unsigned low, high;  // the second byte's range
};

bool leadOf(unsigned char byte, Lead& lead, std::uint32_t& bits) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    lead = {1, 0x80u, 0xBFu};
    bits = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    lead = {2, byte == 0xE0 ? 0xA0u : 0x80u, byte == 0xED ? 0x9Fu : 0xBFu};
    bits = byte & 0x0Fu;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    lead = {3, byte == 0xF0 ? 0x90u : 0x80u, byte == 0xF4 ? 0x8Fu : 0xBFu};
    bits = byte & 0x07u;
  } else {
    return false;
  }
  return true;
}

void appendCharacter(std::uint32_t c, WideText& out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<nox::WideChar>(0xD800 + (c >> 10));
    out += static_cast<nox::WideChar>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<nox::WideChar>(c);
  }
}

}  // namespace

WideText widenUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  if (text.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    at = 3;
  }
  WideText out;
  out.reserve(text.size() - at);
  while (at < text.size()) {
    const unsigned char byte = bytes[at++];
    if (byte < 0x80) {
      out += static_cast<nox::WideChar>(byte);
      continue;
    }
    Lead lead{};
    std::uint32_t c = 0;
    if (!leadOf(byte, lead, c)) {
      out += kReplacement;
      continue;
    }
    bool whole = true;
    for (int i = 0; i < lead.continuations; ++i) {
      const unsigned low = i == 0 ? lead.low : 0x80u, high = i == 0 ? lead.high : 0xBFu;
      if (at >= text.size() || bytes[at] < low || bytes[at] > high) {
        whole = false;  // the byte that does not fit starts what comes next
        break;
      }
      c = c << 6 | (bytes[at++] & 0x3Fu);
    }
    if (whole) {
      appendCharacter(c, out);
    } else {
      out += kReplacement;
    }
  }
  return out;
}

}  // namespace example
