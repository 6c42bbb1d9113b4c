// UTF-8 output on both targets: unit boundaries, surrogates, and narrow text
// widened through the ANSI code page.
#include <gtest/gtest.h>

#include <string>

#include "OutputStreamConverter.h"
#include "converter_test_support.h"

namespace {

using nox::testing::japaneseRun;
using nox::testing::narrowOut;
using nox::testing::wideOut;
using nox::testing::WideString;

TEST(Utf8, WideUnits) {
  const struct {
    WideString in;
    std::string out;
  } cases[] = {
      {{0x41}, "\x41"},
      {{0x7f}, "\x7f"},
      {{0x80}, "\xc2\x80"},
      {{0xe9}, "\xc3\xa9"},
      {{0x7ff}, "\xdf\xbf"},
      {{0x800}, "\xe0\xa0\x80"},
      {{0x3042}, "\xe3\x81\x82"},
      {{0xd7ff}, "\xed\x9f\xbf"},
      {{0xe000}, "\xee\x80\x80"},
      {{0xfffd}, "\xef\xbf\xbd"},
      {{0xffff}, "\xef\xbf\xbf"},
      // A pair is one four-byte character; a surrogate alone is U+FFFD.
      {{0xd800, 0xdc00}, "\xf0\x90\x80\x80"},
      {{0xd83d, 0xde00}, "\xf0\x9f\x98\x80"},
      {{0xdbff, 0xdfff}, "\xf4\x8f\xbf\xbf"},
      {{0xd800}, "\xef\xbf\xbd"},
      {{0xdc00}, "\xef\xbf\xbd"},
      {{0xdc00, 0xd800}, "\xef\xbf\xbd\xef\xbf\xbd"},
      {{0xd800, 0x41}, "\xef\xbf\xbd\x41"},
      {{0xd800, 0xd800, 0xdc00}, "\xef\xbf\xbd\xf0\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wideOut(UTF_8, c.in), c.out)
        << "first unit " << std::hex << static_cast<unsigned>(c.in[0]);
  }
}

TEST(Utf8, NarrowTextThroughTheAnsiCodePage) {
  const bool ja = japaneseRun();
  EXPECT_EQ(narrowOut(UTF_8, "plain <ascii>\n"), "plain <ascii>\n");
  if (ja) {
    EXPECT_EQ(narrowOut(UTF_8, "\x82\xa0\x8a\xbf\xb6"), "\xe3\x81\x82\xe6\xbc\xa2\xef\xbd\xb6");
    // A lead byte cut off by the end is no character: the code page's own
    // default, U+30FB, on both targets.
    EXPECT_EQ(narrowOut(UTF_8, "a\x82"), "a\xe3\x83\xbb");
  } else {
    EXPECT_EQ(narrowOut(UTF_8, "caf\xe9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");
  }
}

TEST(Utf8, LongNarrowTextIsConvertedWhole) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    text += japaneseRun() ? "\x82\xa0"
                            "a"
                          : "\xe9"
                            "a";
    expected += japaneseRun() ? "\xe3\x81\x82"
                                "a"
                              : "\xc3\xa9"
                                "a";
  }
  EXPECT_EQ(narrowOut(UTF_8, text), expected);
}

TEST(Utf8, LongNarrowTextIsWidenedInWholeCharacters) {
  // Long texts are widened piece by piece; no piece may end inside a
  // character. The Shift_JIS "ソ" is 83 5C, its trail byte a backslash, so
  // a cut after 83 would show; ASCII pairs in between give many places to
  // cut.
  std::string text;
  std::string expected;
  for (int i = 0; i < 1500; ++i) {
    text += japaneseRun() ? "\x83\x5c\\a" : "\xe9\\a";
    expected += japaneseRun() ? "\xe3\x82\xbd\\a" : "\xc3\xa9\\a";
  }
  EXPECT_EQ(narrowOut(UTF_8, text), expected);
}

}  // namespace
