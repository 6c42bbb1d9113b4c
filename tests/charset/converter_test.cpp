// The converter's interface and its simple paths on both targets: charset
// names, dispatch, ISO-646, the 8-bit row, integers, endl and flush, and the
// handling of null pointers. Bytes in and bytes out, as tables.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include "OutputStreamConverter.h"
#include "converter_test_support.h"

namespace {

using nox::testing::CountingBuffer;

using nox::testing::japaneseRun;
using nox::testing::narrowOut;
using nox::testing::wideOut;
using nox::testing::WideString;

// The tests of integers, endl, empty text and null pointers loop over this table, so a charset
// missing here drops out of them without a failure.
const CharEncoding kAllCharsets[] = {US_ASCII, ISO_8859_1, ISO_2022_JP, UTF_8,
                                     X_SJIS,   BIG5,       EUC_KR,      GB2312};
// The charsets whose insertions honour the stream's field width. US_ASCII, ISO_2022_JP and UTF_8
// are left out, and no width is tested for them here.
const CharEncoding k8BitRow[] = {ISO_8859_1, X_SJIS, BIG5, EUC_KR, GB2312};

// Checks two ways from a name to a value, the getCharEncoding overload that takes a name and the
// constructor that takes one. Both must agree, down to US_ASCII for an unknown, empty or null
// name.
TEST(CharsetNames, LookupByName) {
  const struct {
    const char* name;
    CharEncoding expected;
  } cases[] = {
      {"us-ascii", US_ASCII},
      {"iso-8859-1", ISO_8859_1},
      {"iso-2022-jp", ISO_2022_JP},
      {"utf-8", UTF_8},
      {"x-sjis", X_SJIS},
      {"big5", BIG5},
      {"euc-kr", EUC_KR},
      {"gb2312", GB2312},
      {"UTF-8", UTF_8},
      {"ISO-2022-JP", ISO_2022_JP},
      {"X-SJIS", X_SJIS},
      {"Euc-Kr", EUC_KR},
      // Exact apart from ASCII case: no aliases, no trimming.
      {"utf8", US_ASCII},
      {"shift_jis", US_ASCII},
      {"", US_ASCII},
      {" utf-8", US_ASCII},
      {"utf-8 ", US_ASCII},
      {"utf-8\xff", US_ASCII},
      {"utf-", US_ASCII},
      {nullptr, US_ASCII},
  };
  std::ostringstream stream;
  // The converter's own charset is UTF_8 on purpose: a lookup that fell back to it, instead of to
  // US_ASCII, would show in the rows with unknown names.
  OutputStreamConverter converter(UTF_8, &stream);
  for (const auto& c : cases) {
    const char* shown = c.name ? c.name : "(null)";
    EXPECT_EQ(converter.getCharEncoding(c.name), c.expected) << shown;
    EXPECT_EQ(OutputStreamConverter(c.name, &stream).getCharEncoding(), c.expected) << shown;
  }
}

TEST(CharsetNames, NameOfEachValue) {
  // The order is that of the enumerators' numbers, which start at 1: value 4 reads names[3],
  // "utf-8".
  const char* const names[] = {"us-ascii", "iso-8859-1", "iso-2022-jp", "utf-8",
                               "x-sjis",   "big5",       "euc-kr",      "gb2312"};
  std::ostringstream stream;
  OutputStreamConverter converter(US_ASCII, &stream);
  // A round trip, from number to name and back to the same number, so a reordered enumeration or
  // name table fails here.
  for (int value = 1; value <= 8; ++value) {
    const auto encoding = static_cast<CharEncoding>(value);
    EXPECT_STREQ(OutputStreamConverter::getCharEncodingName(encoding), names[value - 1]);
    EXPECT_EQ(converter.getCharEncoding(names[value - 1]), encoding);
  }
  // A value outside the table is written as US-ASCII, and named so.
  for (int value : {0, 9, -1, 1000}) {
    EXPECT_STREQ(OutputStreamConverter::getCharEncodingName(static_cast<CharEncoding>(value)),
                 "us-ascii");
  }
}

// The text goes in through c_str(), so a zero byte inside `in` would end the case early.
struct NarrowCase {
  const char* what;
  CharEncoding encoding;
  std::string in;
  std::string out;
};

TEST(NarrowText, SimplePaths) {
  const NarrowCase cases[] = {
      {"ascii", US_ASCII, "caf\xe9", "caf?"},
      {"two-byte character", US_ASCII, "a\x82\xa0z", "a??z"},
      {"every high byte", US_ASCII, "\x80\xff\xa1", "???"},
      {"control bytes", US_ASCII, "\x01\x1b\x7f", "\x01\x1b\x7f"},
      {"outside the table 0", static_cast<CharEncoding>(0), "caf\xe9", "caf?"},
      {"outside the table 9", static_cast<CharEncoding>(9), "caf\xe9", "caf?"},
  };
  for (const NarrowCase& c : cases) {
    EXPECT_EQ(narrowOut(c.encoding, c.in), c.out) << c.what;
  }
  // Every byte, those the page leaves undefined too, where the ANSI code
  // page is the charset's own.
  const std::string raw = "\x82\xa0\xe9\xff\x80\x01 abc";
  const CharEncoding own = japaneseRun() ? X_SJIS : ISO_8859_1;
  // Equality means the bytes are copied, not sent through UTF-16 and back. Under 932 the pair E9
  // FF is no character, and a conversion would have replaced it.
  EXPECT_EQ(narrowOut(own, raw), raw);
}

// Narrow text in the ANSI code page is written in each row charset's own
// code page (the bytes are Python's cp1252, cp932, cp950, cp949 and gbk).
TEST(NarrowText, RowCharsetsOfAnotherCodePageAreConverted) {
  const bool ja = japaneseRun();
  // The Japanese text is two characters in four bytes. Here a "?" stands for a character, not a
  // byte, so ISO_8859_1 gives two of them. The "<" at the end shows that ASCII after a double-byte
  // character comes through.
  const std::string text = ja ? "\x92\x86\x8a\xbf<" : "caf\xe9<";  // 中漢< or café<
  const NarrowCase cases[] = {
      {"iso-8859-1", ISO_8859_1, text,
       ja ? "?"
            "?<"
          : text},
      {"x-sjis", X_SJIS, text, ja ? text : "caf?<"},
      {"big5", BIG5, text, ja ? "\xa4\xa4\xba~<" : "caf?<"},
      {"euc-kr", EUC_KR, text, ja ? "\xf1\xe9\xf9\xd3<" : "caf?<"},
      {"gb2312", GB2312, text, ja ? "\xd6\xd0\x9dh<" : "caf\xa8\xa6<"},
  };
  for (const NarrowCase& c : cases) {
    EXPECT_EQ(narrowOut(c.encoding, c.in), c.out) << c.what;
  }
}

// The width belongs to the stream and lasts for one insertion: "ab" is padded to "****ab", the
// width drops to 0, and "cd" follows without padding.
TEST(NarrowText, FieldWidthAppliesToThe8BitRow) {
  for (CharEncoding encoding : k8BitRow) {
    std::ostringstream stream;
    OutputStreamConverter converter(encoding, &stream);
    stream.width(6);
    stream.fill('*');
    converter << "ab"
              << "cd";
    EXPECT_EQ(stream.str(), "****abcd") << encoding;
    EXPECT_EQ(stream.width(), 0);
  }
}

// Lone surrogates are given as lists of units, because a universal character name in a literal
// cannot denote one.
struct WideCase {
  const char* what;
  CharEncoding encoding;
  WideString in;
  std::string out;
};

// The unit is tested whole: U+0100 has a low byte of zero, so code that looked at 8 bits would
// take it for the terminator and lose the "z".
TEST(WideText, Iso646) {
  const WideCase cases[] = {
      {"e acute", US_ASCII, NOX_WIDE("\u00e9"), "?"},
      {"hiragana, text goes on", US_ASCII, NOX_WIDE("a\u3042b"), "a?b"},
      {"U+0100 does not end the text", US_ASCII, NOX_WIDE("\u0100z"), "?z"},
      {"a pair is two units", US_ASCII, NOX_WIDE("\U0001f600"), "??"},
      {"lone surrogate", US_ASCII, WideString{0xDC00, 'x'}, "?x"},
      {"7-bit units as they are", US_ASCII, WideString{1, 0x7f, 'q'}, "\x01\x7fq"},
      {"outside the table", static_cast<CharEncoding>(9), NOX_WIDE("\u00e9a"), "?a"},
  };
  for (const WideCase& c : cases) {
    EXPECT_EQ(wideOut(c.encoding, c.in), c.out) << c.what;
  }
}

// Wide text goes into each row charset's own code page, whatever the ANSI
// code page is (Python's codecs, and Windows' 936 for the euro, which
// Python's gbk lacks).
TEST(WideText, EightBitRowUsesTheCharsetsCodePage) {
  // ISO_8859_1 is written through code page 1252, which is why the euro sign comes out as 80
  // although ISO 8859-1 itself has no such character.
  const WideCase cases[] = {
      {"ascii", X_SJIS, NOX_WIDE("abc"), "abc"},
      {"hiragana, kanji", X_SJIS, NOX_WIDE("\u3042\u6f22"), "\x82\xa0\x8a\xbf"},
      {"half-width kana", X_SJIS, NOX_WIDE("\uff76"), "\xb6"},
      {"e acute", ISO_8859_1, NOX_WIDE("caf\u00e9"), "caf\xe9"},
      {"euro in 1252", ISO_8859_1, NOX_WIDE("\u20ac"), "\x80"},
      // No look-alikes: a full-width "<" stays no "<" in the page.
      {"full-width <", ISO_8859_1, NOX_WIDE("\uff1cb\uff1e"), "?b?"},
      {"A macron", BIG5, NOX_WIDE("\u0100"), "?"},
      {"hangul", EUC_KR, NOX_WIDE("\ud55c\uad6d"), "\xc7\xd1\xb1\xb9"},
      {"hanzi in big5", BIG5, NOX_WIDE("\u4e2d"), "\xa4\xa4"},
      {"hanzi in gb2312", GB2312, NOX_WIDE("\u4e2d"), "\xd6\xd0"},
      {"euro in 936", GB2312, NOX_WIDE("\u20ac"), "\x80"},
      {"hangul in x-sjis", X_SJIS, NOX_WIDE("\ud55c"), "?"},
  };
  for (const WideCase& c : cases) {
    EXPECT_EQ(wideOut(c.encoding, c.in), c.out) << c.what;
  }
}

TEST(WideText, LongTextIsConvertedWhole) {
  // Longer than any stack buffer: the heap path, one piece.
  WideString text;
  std::string expected;
  // The loop makes 10000 units of input and 15000 bytes of expected output, mixing two-byte and
  // one-byte characters.
  for (int i = 0; i < 5000; ++i) {
    text += NOX_WIDE("\u3042x");
    expected += "\x82\xa0x";
  }
  const std::string out = wideOut(X_SJIS, text);
  // Compared inside EXPECT_TRUE so that a failure prints the two lengths and not both long
  // strings.
  EXPECT_TRUE(out == expected) << "lengths " << out.size() << " / " << expected.size();
}

// INT_MIN is the edge case: its magnitude does not fit in an int, so digits cannot be had by
// simply negating the value.
TEST(Integers, DecimalInEveryCharset) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{-42, "-42"}, {0, "0"}, {7, "7"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
  for (CharEncoding encoding : kAllCharsets) {
    for (const auto& c : cases) {
      std::ostringstream stream;
      OutputStreamConverter converter(encoding, &stream);
      converter << c.value;
      EXPECT_EQ(stream.str(), c.text) << encoding;
    }
  }
}

TEST(Manipulators, EndlWritesOneLineFeedThenFlushes) {
  for (CharEncoding encoding : kAllCharsets) {
    CountingBuffer buffer;
    std::ostream stream(&buffer);
    OutputStreamConverter converter(encoding, &stream);
    converter << "a" << endl;
    EXPECT_EQ(buffer.str(), "a\n") << encoding;
    EXPECT_EQ(buffer.syncs, 1) << encoding;
    // The manipulator and the member function must each reach the buffer's sync once, taking the
    // count from 1 to 3 without adding a byte.
    converter << flush;
    converter.flush();
    EXPECT_EQ(buffer.str(), "a\n") << encoding;
    EXPECT_EQ(buffer.syncs, 3) << encoding;
  }
}

TEST(Interface, ChainsAsOnAStream) {
  std::ostringstream stream;
  OutputStreamConverter converter("utf-8", &stream);
  converter << "text " << NOX_WIDE("wide \u3042 ") << 42 << endl;
#if !defined(_WIN32)
  // The stream keeps the first chain's output, so the expected string covers both statements.
  // U+1F600 is a single unit here and must become one four-byte UTF-8 sequence.
  converter << L"\u00e9\U0001f600" << endl;  // UTF-32 wchar_t outside Windows
  EXPECT_EQ(stream.str(), "text wide \xe3\x81\x82 42\n\xc3\xa9\xf0\x9f\x98\x80\n");
#else
  converter << L"\u00e9" << endl;
  EXPECT_EQ(stream.str(), "text wide \xe3\x81\x82 42\n\xc3\xa9\n");
#endif
}

// For ISO_2022_JP this also means that no escape sequence is written when there is no text to
// switch for.
TEST(Interface, EmptyTextWritesNothing) {
  for (CharEncoding encoding : kAllCharsets) {
    EXPECT_EQ(narrowOut(encoding, ""), "") << encoding;
    EXPECT_EQ(wideOut(encoding, WideString()), "") << encoding;
  }
}

TEST(Interface, NullPointersDoNothing) {
  for (CharEncoding encoding : kAllCharsets) {
    std::ostringstream stream;
    OutputStreamConverter converter(encoding, &stream);
    // The casts choose the overload, as a bare nullptr does not compile. The "x" shows that the
    // chain goes on after the skipped texts.
    converter << static_cast<const char*>(nullptr) << static_cast<const nox::WideChar*>(nullptr)
              << "x";
    EXPECT_EQ(stream.str(), "x") << encoding;

    // Without a stream, insertions and flushes must return without touching one. A crash is the
    // failure looked for here; the charset is still kept.
    OutputStreamConverter detached(encoding, nullptr);
    detached << "text" << NOX_WIDE("wide \u3042") << 42 << endl << flush;
    detached.flush();
    EXPECT_EQ(detached.getCharEncoding(), encoding);
  }
}

// The number is stored as given, although such a converter writes as US-ASCII, so a caller reads
// back what it passed.
TEST(Interface, ValuesOutsideTheTableAreKept) {
  std::ostringstream stream;
  OutputStreamConverter zero(static_cast<CharEncoding>(0), &stream);
  OutputStreamConverter nine(static_cast<CharEncoding>(9), &stream);
  EXPECT_EQ(static_cast<int>(zero.getCharEncoding()), 0);
  EXPECT_EQ(static_cast<int>(nine.getCharEncoding()), 9);
}

TEST(Interface, AssignmentTakesCharsetAndStream) {
  std::ostringstream first;
  std::ostringstream second;
  OutputStreamConverter source(UTF_8, &first);
  OutputStreamConverter target(US_ASCII, &second);
  // Both parts must be taken over. With the charset alone, C3 A9 would land in `second`; with the
  // stream alone, `first` would get "?". Afterwards both converters write to `first`.
  target = source;
  target << NOX_WIDE("\u00e9");
  EXPECT_EQ(target.getCharEncoding(), UTF_8);
  EXPECT_EQ(first.str(), "\xc3\xa9");
  EXPECT_EQ(second.str(), "");
}

}  // namespace
