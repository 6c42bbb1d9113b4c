// The characters that a row code page lacks, as the converter finds them:
// it takes the "?" that a whole conversion writes for them (one each, and
// no other character writes 3F in these pages) and converts again only
// where it needs their places. Both checked here against the code page's
// own conversion of one character at a time, on both targets (Windows' own
// under Wine).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "charset/code_page_text.h"
#include "charset/unmappable.h"
#include "platform/code_page.h"
#include "platform/unicode.h"

namespace {

using nox::WideChar;
using WideString = std::basic_string<WideChar>;

// The code pages of the charset table's row charsets (and 932 for
// iso-2022-jp).
const unsigned kRowCodePages[] = {932, 936, 949, 950, 1252};

std::string convertAlone(unsigned codePage, const WideChar* units, int count, bool& usedDefault) {
  char bytes[16];
  usedDefault = false;
  const int written =
      nox::platform::wideToMultiByte(codePage, units, count, bytes, sizeof bytes, &usedDefault);
  return std::string(bytes, written > 0 ? static_cast<std::size_t>(written) : 0);
}

TEST(LackingCharacters, EachBecomesOneQuestionMarkAndNoOtherCharacterWritesOne) {
  for (unsigned codePage : kRowCodePages) {
    SCOPED_TRACE(codePage);
    for (unsigned c = 1; c <= 0xFFFF; ++c) {
      if (nox::platform::unicode::isSurrogate(c)) {
        continue;
      }
      const auto unit = static_cast<WideChar>(c);
      bool usedDefault = false;
      const std::string bytes = convertAlone(codePage, &unit, 1, usedDefault);
      if (c < 0x80) {
        ASSERT_EQ(bytes, std::string(1, static_cast<char>(c))) << "ASCII U+" << std::hex << c;
      } else if (usedDefault) {
        ASSERT_EQ(bytes, "?") << "U+" << std::hex << c;
      } else {
        ASSERT_FALSE(bytes.empty()) << "U+" << std::hex << c;
        ASSERT_EQ(bytes.find('?'), std::string::npos) << "U+" << std::hex << c;
      }
    }
  }
}

// A text of `length` units drawn from every kind the converter tells
// apart: ASCII ("?" and zero among it), Latin-1, kana, hangul, hanzi, the
// private use area, pairs and lone surrogates, in runs of 1 to 6.
WideString mixedWideText(std::size_t length, std::uint32_t seed) {
  static const std::uint32_t kBlocks[][2] = {
      {0x0000, 0x007F}, {0x003F, 0x003F}, {0x00A0, 0x00FF}, {0x3040, 0x30FF}, {0xAC00, 0xD7A3},
      {0x4E00, 0x9FFF}, {0xFF61, 0xFF9F}, {0xE000, 0xE0FF}, {0xD800, 0xDFFF}, {0x10000, 0x1F6FF},
  };  // index: a kind of character; first and last code point
  WideString text;
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  while (text.size() < length) {
    const auto& block = kBlocks[next() % (sizeof kBlocks / sizeof kBlocks[0])];
    for (unsigned n = next() % 6 + 1; n > 0; --n) {
      const std::uint32_t c = block[0] + next() % (block[1] - block[0] + 1);
      if (c >= 0x10000) {
        text += nox::platform::unicode::highSurrogateOf(c);
        text += nox::platform::unicode::lowSurrogateOf(c);
      } else {
        text += static_cast<WideChar>(c);
      }
    }
  }
  return text;
}

// What the converter must write: each character (a pair together)
// converted alone; one that the page lacks, or a lone surrogate, counted,
// and with references written as "&#N;" (a lone surrogate as the page has
// it).
std::string oneByOne(unsigned codePage, const WideString& text, bool references,
                     std::size_t& count) {
  namespace unicode = nox::platform::unicode;
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const bool pair = at + 1 < text.size() && unicode::isHighSurrogate(text[at]) &&
                      unicode::isLowSurrogate(text[at + 1]);
    const int units = pair ? 2 : 1;
    bool usedDefault = false;
    const std::string bytes = convertAlone(codePage, text.data() + at, units, usedDefault);
    const bool lone = !pair && unicode::isSurrogate(text[at]);
    count += usedDefault || lone ? 1 : 0;
    if (usedDefault && references && !lone) {
      const char32_t c = pair ? unicode::combineSurrogates(text[at], text[at + 1]) : text[at];
      char reference[nox::charset::kMaxReferenceBytes];
      out.append(reference, nox::charset::writeCharacterReference(c, reference));
    } else {
      out += bytes;
    }
    at += static_cast<std::size_t>(units);
  }
  return out;
}

TEST(LackingCharacters, WholeTextsAsOneCharacterAtATime) {
  for (unsigned codePage : kRowCodePages) {
    for (bool references : {false, true}) {
      for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "code page " << codePage << ", references " << references
                                        << ", text " << seed);
        // Short texts and long ones, with and without surrogates.
        WideString text = mixedWideText(seed % 4 == 0 ? 700 : seed * 3, seed);
        if (seed % 2 == 0) {
          for (WideChar& unit : text) {
            unit = nox::platform::unicode::isSurrogate(unit) ? WideChar(0x4E2D) : unit;
          }
        }
        std::size_t expectedCount = 0;
        const std::string expected = oneByOne(codePage, text, references, expectedCount);
        std::size_t count = 0;
        nox::charset::Unmapped unmapped{references, count};
        nox::charset::GrowingText out;
        ASSERT_TRUE(
            nox::charset::wideToCodePage(codePage, text.data(), text.size(), out, unmapped));
        EXPECT_EQ(std::string(out.view()), expected);
        EXPECT_EQ(count, expectedCount);
      }
    }
  }
}

}  // namespace
