// What a converter writes for characters that its charset cannot hold, "?"
// or numeric character references, and its count of them, on every path:
// us-ascii narrow and wide, the row charsets, iso-2022-jp in single-byte
// mode and utf-8's lone surrogates. The bytes are those of Windows' code
// pages (Python's cp932, cp936, cp949, cp950 and cp1252, and Wine's own
// conversions, agree on every one used here); references are decimal, as
// Python's xmlcharrefreplace writes them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "OutputStreamConverter.h"
#include "converter_test_support.h"

namespace {

using nox::testing::japaneseRun;
using nox::testing::WideString;
using Unmappable = OutputStreamConverter::Unmappable;

struct Written {
  std::string bytes;
  std::size_t count;
};

// The bytes and count of one insertion of `text` on a fresh converter.
template <typename Text>
Written written(CharEncoding encoding, Unmappable choice, const Text& text) {
  std::ostringstream stream;
  OutputStreamConverter converter(encoding, &stream);
  converter.setUnmappable(choice);
  converter << text.c_str();
  return {stream.str(), converter.getUnmappableCount()};
}

template <typename Text>
struct Case {
  const char* what;
  CharEncoding encoding;
  Text text;
  std::string questionMarks;  // with Unmappable::QUESTION_MARK
  std::string references;     // with Unmappable::CHARACTER_REFERENCE
  std::size_t count;          // the same for both choices
};
using WideCase = Case<WideString>;
using NarrowCase = Case<std::string>;

template <typename Text>
void expectBothChoices(const Case<Text>& c) {
  const Written plain = written(c.encoding, Unmappable::QUESTION_MARK, c.text);
  EXPECT_EQ(plain.bytes, c.questionMarks) << c.what;
  EXPECT_EQ(plain.count, c.count) << c.what;
  const Written referenced = written(c.encoding, Unmappable::CHARACTER_REFERENCE, c.text);
  EXPECT_EQ(referenced.bytes, c.references) << c.what;
  EXPECT_EQ(referenced.count, c.count) << c.what;
}

// Wide text: the same on every ANSI code page.
TEST(Unmappable, WideTextOnEveryPath) {
  const WideString pair = NOX_WIDE("\U0001f600");
  const WideString lone = {'a', 0xD800, 'b'};
  const WideCase cases[] = {
      {"us-ascii, e acute", US_ASCII, NOX_WIDE("caf\u00e9"), "caf?", "caf&#233;", 1},
      {"us-ascii, a pair is one character", US_ASCII, pair, "??", "&#128512;", 1},
      {"us-ascii, a lone surrogate is ? in both", US_ASCII, lone, "a?b", "a?b", 1},
      {"us-ascii, ASCII only", US_ASCII, NOX_WIDE("<p>&amp;"), "<p>&amp;", "<p>&amp;", 0},
      {"iso-8859-1, o double acute (1252 lacks it)", ISO_8859_1, NOX_WIDE("\u0151\u20ac"), "?\x80",
       "&#337;\x80", 1},
      {"euc-kr, Hangul and e acute", EUC_KR, NOX_WIDE("\ud55c\u00e9"), "\xc7\xd1?",
       "\xc7\xd1&#233;", 1},
      {"gb2312, euro sign (936 holds it at 80)", GB2312, NOX_WIDE("\u20ac\u4e2d"), "\x80\xd6\xd0",
       "\x80\xd6\xd0", 0},
      {"big5, hiragana (950 lacks kana)", BIG5, NOX_WIDE("\u4e2d\u3042"), "\xa4\xa4?",
       "\xa4\xa4&#12354;", 1},
      {"x-sjis, Hangul", X_SJIS, NOX_WIDE("\u3042\ud55c"), "\x82\xa0?", "\x82\xa0&#54620;", 1},
      {"x-sjis, a pair", X_SJIS, pair, "??", "&#128512;", 1},
      {"big5, a lone surrogate", BIG5, lone, "a?b", "a?b", 1},
      {"iso-2022-jp, Hangul after a kana: back to single bytes", ISO_2022_JP,
       NOX_WIDE("\u3042\ud55c"), "\x1b$B$\"\x1b(J?", "\x1b$B$\"\x1b(J&#54620;", 1},
      {"iso-2022-jp, small roman one (932 FA40, no JIS X 0208 form)", ISO_2022_JP,
       NOX_WIDE("\u2170"), "?", "&#8560;", 1},
      {"iso-2022-jp, U+0080 (932 80, no JIS form)", ISO_2022_JP, NOX_WIDE("\u0080"), "?", "&#128;",
       1},
      {"iso-2022-jp, a pair", ISO_2022_JP, pair, "??", "&#128512;", 1},
      {"iso-2022-jp, a lone surrogate", ISO_2022_JP, lone, "a?b", "a?b", 1},
      {"utf-8, a lone surrogate is U+FFFD in both", UTF_8, lone,
       "a\xef\xbf\xbd"
       "b",
       "a\xef\xbf\xbd"
       "b",
       1},
      {"utf-8, a pair is a character", UTF_8, pair, "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 0},
  };
  for (const WideCase& c : cases) {
    expectBothChoices(c);
  }
}

// Narrow iso-2022-jp text is Shift_JIS on every ANSI code page.
TEST(Unmappable, NarrowIso2022JpInSingleByteMode) {
  const NarrowCase cases[] = {
      {"FA40, small roman one: an IBM extension outside JIS X 0208", ISO_2022_JP, "a\xfa\x40z",
       "a?z", "a&#8560;z", 1},
      {"after a two-byte character the reference is in single-byte mode", ISO_2022_JP,
       "\x82\xa0\xfa\x40\x82\xa0", "\x1b$B$\"\x1b(J?\x1b$B$\"", "\x1b$B$\"\x1b(J&#8560;\x1b$B$\"",
       1},
      {"F040, the first of the user-defined area: U+E000", ISO_2022_JP, "\xf0\x40", "?", "&#57344;",
       1},
      {"80 and FD: U+0080 and U+F8F1 in 932", ISO_2022_JP, "\x80\xfd", "??", "&#128;&#63729;", 2},
      {"a lead byte with no trail byte after it: no character, ?", ISO_2022_JP, "\x82\x20", "? ",
       "? ", 1},
      {"ESC from the text never reaches the stream", ISO_2022_JP, "a\x1b(Bz", "a?(Bz", "a?(Bz", 1},
  };
  for (const NarrowCase& c : cases) {
    expectBothChoices(c);
  }
}

// Narrow text in the ANSI code page of the run: 932 or 1252.
TEST(Unmappable, NarrowTextOfTheAnsiCodePage) {
  if (japaneseRun()) {
    const NarrowCase cases[] = {
        // 95 5C is 表 (U+8868); its trail byte is the ASCII backslash.
        {"us-ascii, a trail byte that is ASCII is part of its character", US_ASCII,
         "\x95\x5c\x82\xa0", "????", "&#34920;&#12354;", 2},
        {"us-ascii, a half-width kana is one byte", US_ASCII, "\xb1z", "?z", "&#65393;z", 1},
        {"x-sjis, the run's own page: as it is, undefined bytes too", X_SJIS, "\x80\xa0\xfd\x82",
         "\x80\xa0\xfd\x82", "\x80\xa0\xfd\x82", 0},
        {"gb2312 holds hiragana", GB2312, "\x82\xa0", "\xa4\xa2", "\xa4\xa2", 0},
        {"euc-kr holds hiragana", EUC_KR, "\x82\xa0", "\xaa\xa2", "\xaa\xa2", 0},
        {"big5 lacks hiragana", BIG5, "\x82\xa0\x92\x86", "?\xa4\xa4", "&#12354;\xa4\xa4", 1},
        {"iso-8859-1 lacks kanji", ISO_8859_1, "<\x92\x86>", "<?>", "<&#20013;>", 1},
    };
    for (const NarrowCase& c : cases) {
      expectBothChoices(c);
    }
  } else {
    const NarrowCase cases[] = {
        {"us-ascii, one ? a byte", US_ASCII, "caf\xe9\x80", "caf??", "caf&#233;&#8364;", 2},
        {"iso-8859-1, the run's own page: as it is, undefined bytes too", ISO_8859_1,
         "\x81\x8d\xe9", "\x81\x8d\xe9", "\x81\x8d\xe9", 0},
        {"euc-kr lacks e acute", EUC_KR, "caf\xe9", "caf?", "caf&#233;", 1},
        {"gb2312 holds e acute and the euro sign", GB2312, "\xe9\x80", "\xa8\xa6\x80",
         "\xa8\xa6\x80", 0},
        {"big5 holds the euro sign", BIG5, "\x80", "\xa3\xe1", "\xa3\xe1", 0},
        {"x-sjis lacks the euro sign", X_SJIS, "5\x80", "5?", "5&#8364;", 1},
    };
    for (const NarrowCase& c : cases) {
      expectBothChoices(c);
    }
  }
}

TEST(Unmappable, ChoiceAndCount) {
  std::ostringstream stream;
  OutputStreamConverter converter(US_ASCII, &stream);
  EXPECT_EQ(converter.getUnmappable(), Unmappable::QUESTION_MARK);
  EXPECT_EQ(converter.getUnmappableCount(), 0u);
  // The count runs across insertions and choices until it is reset.
  converter << NOX_WIDE("\u00e9") << "a";
  EXPECT_EQ(&converter.setUnmappable(Unmappable::CHARACTER_REFERENCE), &converter);
  EXPECT_EQ(converter.getUnmappable(), Unmappable::CHARACTER_REFERENCE);
  converter << NOX_WIDE("\u00e8\u00ea");
  EXPECT_EQ(stream.str(), "?a&#232;&#234;");
  EXPECT_EQ(converter.getUnmappableCount(), 3u);
  converter.resetUnmappableCount();
  EXPECT_EQ(converter.getUnmappableCount(), 0u);
  EXPECT_EQ(converter.getUnmappable(), Unmappable::CHARACTER_REFERENCE);
  converter << NOX_WIDE("\u00e9");
  EXPECT_EQ(converter.getUnmappableCount(), 1u);
  // A value outside the enumeration is the default.
  converter.setUnmappable(static_cast<Unmappable>(7));
  EXPECT_EQ(converter.getUnmappable(), Unmappable::QUESTION_MARK);
  converter << NOX_WIDE("\u00e9");
  EXPECT_EQ(stream.str(), "?a&#232;&#234;&#233;?");
}

TEST(Unmappable, CopyAndAssignmentCarryChoiceAndCount) {
  std::ostringstream first;
  std::ostringstream second;
  OutputStreamConverter source(EUC_KR, &first);
  source.setUnmappable(Unmappable::CHARACTER_REFERENCE);
  source << NOX_WIDE("\u00e9\u00e9");
  OutputStreamConverter copy(source);
  EXPECT_EQ(copy.getUnmappable(), Unmappable::CHARACTER_REFERENCE);
  EXPECT_EQ(copy.getUnmappableCount(), 2u);
  // From then on each keeps its own count.
  copy << NOX_WIDE("\u00e9");
  EXPECT_EQ(copy.getUnmappableCount(), 3u);
  EXPECT_EQ(source.getUnmappableCount(), 2u);

  OutputStreamConverter target(UTF_8, &second);
  target << WideString{0xD800}.c_str();
  EXPECT_EQ(target.getUnmappableCount(), 1u);
  target = copy;
  EXPECT_EQ(target.getUnmappable(), Unmappable::CHARACTER_REFERENCE);
  EXPECT_EQ(target.getUnmappableCount(), 3u);
  target << NOX_WIDE("\u00e8");
  EXPECT_EQ(first.str(), "&#233;&#233;&#233;&#232;");
  EXPECT_EQ(second.str(), "\xef\xbf\xbd");
  // Assignment to itself keeps everything.
  OutputStreamConverter& same = target;
  target = same;
  EXPECT_EQ(target.getUnmappableCount(), 4u);
  EXPECT_EQ(target.getUnmappable(), Unmappable::CHARACTER_REFERENCE);

  OutputStreamConverter plain(US_ASCII, &second);
  target = plain;
  EXPECT_EQ(target.getUnmappable(), Unmappable::QUESTION_MARK);
  EXPECT_EQ(target.getUnmappableCount(), 0u);
}

}  // namespace
