// Narrow text widened piece by piece (the UTF-8 output of narrow text) must
// give what widening the whole text gives, in every ANSI code page and on
// both targets (Windows' own conversion under Wine).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "charset/code_page_text.h"
#include "platform/code_page.h"

namespace {

using nox::WideChar;
using WideString = std::basic_string<WideChar>;

// A text of `length` bytes without a zero byte: ASCII runs of 1 to 4 bytes
// between runs of bytes from 80 on, so that pieces are cut often and next
// to lead bytes, trail bytes and cut-off UTF-8 sequences.
std::string mixedText(std::size_t length, std::uint32_t seed) {
  std::string text;
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  while (text.size() < length) {
    for (unsigned n = next() % 4 + 1; n > 0; --n) {
      text += static_cast<char>(0x20 + next() % 0x5F);
    }
    for (unsigned n = next() % 5; n > 0; --n) {
      text += static_cast<char>(0x80 + next() % 0x80);
    }
  }
  return text;
}

WideString widenWhole(unsigned codePage, const std::string& text) {
  const int length = static_cast<int>(text.size());
  const int needed = nox::platform::multiByteToWide(codePage, text.data(), length, nullptr, 0);
  WideString out(static_cast<std::size_t>(needed), 0);
  nox::platform::multiByteToWide(codePage, text.data(), length, &out[0], needed);
  return out;
}

WideString widenInPieces(unsigned codePage, const std::string& text, std::size_t pieceBytes) {
  WideString out;
  nox::charset::WideScratch buffer;
  const char* at = text.c_str();
  const char* const textEnd = at + text.size();
  while (at < textEnd) {
    const char* end = nox::charset::endOfPiece(at, textEnd, pieceBytes);
    EXPECT_GT(end, at);
    std::size_t units = 0;
    const WideChar* wide = nox::charset::codePageToWide(
        codePage, at, static_cast<std::size_t>(end - at), buffer, units);
    EXPECT_NE(wide, nullptr);
    if (wide == nullptr) {
      break;
    }
    out.append(wide, units);
    at = end;
  }
  return out;
}

TEST(Pieces, WidenedPieceByPieceAsWhole) {
  for (unsigned codePage : {932u, 936u, 949u, 950u, 1252u, 65001u}) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      const std::string text = mixedText(600, seed);
      EXPECT_EQ(widenInPieces(codePage, text, 7), widenWhole(codePage, text))
          << "code page " << codePage << ", text " << seed;
    }
  }
}

}  // namespace
