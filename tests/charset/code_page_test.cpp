// The code page seam on both targets: the ANSI code page in force, and
// conversions between code pages and UTF-16 as the library relies on them
// (default character, no look-alikes, sizes, bounds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/code_page.h"

namespace {

using nox::WideChar;
using WideString = std::basic_string<WideChar>;
namespace platform = nox::platform;

bool japaneseRun() {
  const char* locale = std::getenv("NOX_TEST_LOCALE");
  return locale != nullptr && std::string(locale) == "ja";
}

std::string toCodePage(unsigned codePage, const WideString& text) {
  const int needed = platform::wideToMultiByte(codePage, text.c_str(), -1, nullptr, 0);
  if (needed <= 0) {
    return "<failed>";
  }
  std::string out(static_cast<std::size_t>(needed), '\x7f');
  const int written = platform::wideToMultiByte(codePage, text.c_str(), -1, &out[0], needed);
  EXPECT_EQ(written, needed);
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

WideString fromCodePage(unsigned codePage, const std::string& text) {
  const int needed = platform::multiByteToWide(codePage, text.c_str(), -1, nullptr, 0);
  if (needed <= 0) {
    return NOX_WIDE("<failed>");
  }
  WideString out(static_cast<std::size_t>(needed), WideChar{0x7f});
  const int written = platform::multiByteToWide(codePage, text.c_str(), -1, &out[0], needed);
  EXPECT_EQ(written, needed);
  EXPECT_EQ(out.back(), WideChar{0});
  out.pop_back();
  return out;
}

TEST(CodePage, AnsiCodePageFollowsTheLocale) {
  // Wine gives a process under ja_JP.UTF-8 the ANSI code page 932 and 1252
  // otherwise; the POSIX layer derives the same from LC_ALL.
  EXPECT_EQ(platform::ansiCodePage(), japaneseRun() ? 932u : 1252u);
}

struct WideCase {
  const char* what;
  unsigned codePage;
  WideString text;
  std::string bytes;
};

TEST(CodePage, WideToCodePage) {
  const WideCase cases[] = {
      {"ascii", 1252, NOX_WIDE("abc"), "abc"},
      {"latin", 1252, NOX_WIDE("caf\u00e9 \u20ac"), "caf\xe9 \x80"},
      // No look-alikes: a full-width "<" or backslash is not turned into
      // markup or a path separator, and U+0100 is not written as "A".
      {"full-width <", 1252, NOX_WIDE("a\uff1cb"), "a?b"},
      {"full-width \\", 1252, NOX_WIDE("\uff3c"), "?"},
      {"A macron", 1252, NOX_WIDE("\u0100"), "?"},
      {"hiragana in 1252", 1252, NOX_WIDE("\u3042\u3044"), "??"},
      {"hiragana", 932, NOX_WIDE("\u3042\u3044"), "\x82\xa0\x82\xa2"},
      {"kanji", 932, NOX_WIDE("\u6f22\u5b57"), "\x8a\xbf\x8e\x9a"},
      {"trail byte in the ASCII range", 932, NOX_WIDE("a\u30bd\\"), "a\x83\x5c\\"},
      {"korean", 949, NOX_WIDE("<\uac00>"), "<\xb0\xa1>"},
      {"chinese", 950, NOX_WIDE("\u4e00a"),
       "\xa4\x40"
       "a"},
      {"half-width kana", 932, NOX_WIDE("\uff76\uff9e"), "\xb6\xde"},
      {"not in 932", 932, NOX_WIDE("a\u00e9b"), "a?b"},
      // Windows gives each unit of a pair its own default character.
      {"beyond the BMP in 932", 932, NOX_WIDE("\U0001f600"), "??"},
      {"utf-8", 65001, NOX_WIDE("\u00e9\u3042\U0001f600"), "\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80"},
      {"lone surrogate in utf-8", 65001, WideString{0xD800, 'a'},
       "\xef\xbf\xbd"
       "a"},
      {"lone surrogate in 932", 932, WideString{'a', 0xDC00}, "a?"},
  };
  for (const WideCase& c : cases) {
    EXPECT_EQ(toCodePage(c.codePage, c.text), c.bytes) << c.what;
  }
}

TEST(CodePage, CodePageToWide) {
  EXPECT_EQ(fromCodePage(1252, "caf\xe9 \x80"), NOX_WIDE("caf\u00e9 \u20ac"));
  EXPECT_EQ(fromCodePage(932, "\x82\xa0\x8a\xbf\xb6"), NOX_WIDE("\u3042\u6f22\uff76"));
  EXPECT_EQ(fromCodePage(65001, "\xe3\x81\x82\xf0\x9f\x98\x80"), NOX_WIDE("\u3042\U0001f600"));
  // Double-byte characters whose second byte lies in the ASCII range, next
  // to ASCII text.
  EXPECT_EQ(fromCodePage(932, "a\x81\x41z\x83\x5c\\"), NOX_WIDE("a\u3001z\u30bd\\"));
  EXPECT_EQ(fromCodePage(936, "x\xb0\xa1y\x81\x40"), NOX_WIDE("x\u554ay\u4e02"));
  EXPECT_EQ(fromCodePage(949, "<\xb0\xa1>"), NOX_WIDE("<\uac00>"));
  EXPECT_EQ(fromCodePage(950,
                         "\xa4\x40"
                         "a\xa4\x41"),
            NOX_WIDE("\u4e00a\u4e59"));
  // Bytes that are no character of the page become U+FFFD.
  EXPECT_EQ(fromCodePage(65001, "a\xffz"), NOX_WIDE("a\ufffdz"));
  // As Windows reads them: a cut-off UTF-8 sequence is one U+FFFD, not one
  // per byte; 1252's unassigned bytes are the C1 controls of the same value;
  // 932's lead byte without a trail byte is its default character U+30FB.
  EXPECT_EQ(fromCodePage(65001, "a\xe3\x81z\xf0\x9f\x98!"), NOX_WIDE("a\ufffdz\ufffd!"));
  EXPECT_EQ(fromCodePage(1252, "\x81\x8d\x8f\x90\x9d"), NOX_WIDE("\u0081\u008d\u008f\u0090\u009d"));
  EXPECT_EQ(fromCodePage(932, "a\x81"), NOX_WIDE("a\u30fb"));
#if !defined(_WIN32)
  // A sequence that the end cuts off, followed by bytes that continue
  // nothing: they are read for what they are, as Python's decoder reads them
  // too. Wine drops them with the broken sequence (a difference the
  // comparison with Wine lists), so this holds for the POSIX layer only.
  // Given with their lengths, so that the terminator does not follow.
  for (const std::string text : {"\xe3\x41", "x\xf0\x9f\x41\x42"}) {
    WideChar out[8] = {};
    const int written =
        platform::multiByteToWide(65001, text.data(), static_cast<int>(text.size()), out, 8);
    const WideString expected = text.size() == 2 ? NOX_WIDE("\ufffdA") : NOX_WIDE("x\ufffdAB");
    EXPECT_EQ(WideString(out, out + (written > 0 ? written : 0)), expected);
  }
#endif
  // An unassigned pair of 949 is "?"; glibc's iconv crashed on this one.
  EXPECT_EQ(fromCodePage(949, "\xa2\xe6\xa2\xe8"), NOX_WIDE("\u20ac?"));
}

TEST(CodePage, AnsiCodePageIsTheDefault) {
  const WideString hiragana = NOX_WIDE("\u3042");
  EXPECT_EQ(toCodePage(platform::kAnsiCodePage, hiragana), japaneseRun() ? "\x82\xa0" : "?");
}

TEST(CodePage, ExplicitLengthsAndSmallBuffers) {
  const WideString text = NOX_WIDE("\u3042\u3044\u3046");
  char out[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  // Two units, no terminator: exactly four bytes, nothing beyond.
  EXPECT_EQ(platform::wideToMultiByte(932, text.c_str(), 2, out, 8), 4);
  EXPECT_EQ(std::string(out, 5), "\x82\xa0\x82\xa2#");
  // A buffer too small fails instead of overflowing.
  char small[3] = {'#', '#', '#'};
  EXPECT_EQ(platform::wideToMultiByte(932, text.c_str(), -1, small, 2), 0);
  EXPECT_EQ(small[2], '#');

  WideChar wide[3] = {'#', '#', '#'};
  EXPECT_EQ(platform::multiByteToWide(932, "\x82\xa0\x82\xa2", 2, wide, 3), 1);
  EXPECT_EQ(wide[0], WideChar{0x3042});
  EXPECT_EQ(wide[1], WideChar{'#'});
  EXPECT_EQ(platform::multiByteToWide(932, "abcd", -1, wide, 2), 0);
  EXPECT_EQ(wide[2], WideChar{'#'});
}

TEST(CodePage, LongestCharacterBoundsEveryConversion) {
  // maxBytesPerWideUnit is what lets the converter size one buffer: no unit
  // of any text may need more bytes.
  const WideString worst = NOX_WIDE("\u00e9\u3042\uffe5\u20ac\uac00\u4e2d\U0001f600\uffff");
  for (unsigned codePage : {1252u, 932u, 936u, 949u, 950u, 65001u}) {
    const int perUnit = platform::maxBytesPerWideUnit(codePage);
    ASSERT_GT(perUnit, 0) << codePage;
    for (WideChar unit : worst) {
      const WideString one(1, unit);
      const int needed = platform::wideToMultiByte(codePage, one.c_str(), 1, nullptr, 0);
      EXPECT_LE(needed, perUnit) << codePage << " unit " << static_cast<unsigned>(unit);
    }
    const int pair =
        platform::wideToMultiByte(codePage, worst.c_str() + 6, 2, nullptr, 0);  // U+1F600
    EXPECT_LE(pair, 2 * perUnit) << codePage;
  }
  EXPECT_EQ(platform::maxBytesPerWideUnit(1252), 1);
  EXPECT_EQ(platform::maxBytesPerWideUnit(932), 2);
}

}  // namespace
