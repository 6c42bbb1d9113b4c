// Insertions of std::string_view and std::basic_string_view<nox::WideChar>:
// zero bytes and units inside a view are characters, an empty view writes
// nothing, and a view into the middle of a larger buffer reads nothing
// outside itself. The bytes are those of the charsets' code pages (cp932,
// cp949, cp1252) and of UTF-8.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "OutputStreamConverter.h"
#include "converter_test_support.h"

namespace {

using nox::testing::japaneseRun;
using nox::testing::WideString;
using WideView = std::basic_string_view<nox::WideChar>;

const CharEncoding kAllCharsets[] = {US_ASCII, ISO_8859_1, ISO_2022_JP, UTF_8,
                                     X_SJIS,   BIG5,       EUC_KR,      GB2312};

template <typename View>
std::string viewOut(CharEncoding encoding, View text, std::size_t* count = nullptr) {
  std::ostringstream stream;
  OutputStreamConverter converter(encoding, &stream);
  converter << text;
  if (count != nullptr) {
    *count = converter.getUnmappableCount();
  }
  return stream.str();
}

TEST(Views, ZerosInsideAreCharacters) {
  const std::string narrow("a\0b\0", 4);
  const WideString wide = {'a', 0, 'b', 0};
  for (CharEncoding encoding : kAllCharsets) {
    const char* name = OutputStreamConverter::getCharEncodingName(encoding);
    std::size_t count = 1;
    EXPECT_EQ(viewOut(encoding, std::string_view(narrow), &count), narrow) << name;
    EXPECT_EQ(count, 0u) << name;
    EXPECT_EQ(viewOut(encoding, WideView(wide), &count), narrow) << name;
    EXPECT_EQ(count, 0u) << name;
  }
  // A zero between two-byte characters: each side converted, the zero kept.
  const WideString kana = {0x3042, 0, 0x3044};
  EXPECT_EQ(viewOut(X_SJIS, WideView(kana)), std::string("\x82\xa0\0\x82\xa2", 5));
  EXPECT_EQ(viewOut(UTF_8, WideView(kana)), std::string("\xe3\x81\x82\0\xe3\x81\x84", 7));
  EXPECT_EQ(viewOut(EUC_KR, WideView(kana)), std::string("\xaa\xa2\0\xaa\xa4", 5));
  // In ISO-2022-JP the zero is a single byte: the mode changes around it.
  EXPECT_EQ(viewOut(ISO_2022_JP, WideView(kana)), std::string("\x1b$B$\"\x1b(J\0\x1b$B$$", 14));
  // Narrow Shift_JIS with a zero, through ISO-2022-JP on every code page.
  EXPECT_EQ(viewOut(ISO_2022_JP, std::string_view("\x82\xa0\0z", 4)),
            std::string("\x1b$B$\"\x1b(J\0z", 10));
}

TEST(Views, EmptyViewsWriteNothingAndKeepTheMode) {
  for (CharEncoding encoding : kAllCharsets) {
    const char* name = OutputStreamConverter::getCharEncodingName(encoding);
    EXPECT_EQ(viewOut(encoding, std::string_view()), "") << name;
    EXPECT_EQ(viewOut(encoding, WideView()), "") << name;
    EXPECT_EQ(viewOut(encoding, std::string_view("abc", 0)), "") << name;
  }
  // After a two-byte character an empty view writes no escape: the escape
  // back comes with the next single byte.
  std::ostringstream stream;
  OutputStreamConverter converter(ISO_2022_JP, &stream);
  converter << WideView(NOX_WIDE("\u3042")) << std::string_view() << WideView() << "a";
  EXPECT_EQ(stream.str(), "\x1b$B$\"\x1b(Ja");
}

TEST(Views, ViewsIntoTheMiddleOfABufferReadOnlyThemselves) {
  // What lies around each view would show in the output if it were read.
  const WideString wide = NOX_WIDE("<<\u3042\u3044>>");
  const WideView middle(wide.data() + 2, 2);
  EXPECT_EQ(viewOut(UTF_8, middle), "\xe3\x81\x82\xe3\x81\x84");
  EXPECT_EQ(viewOut(X_SJIS, middle), "\x82\xa0\x82\xa2");
  EXPECT_EQ(viewOut(EUC_KR, middle), "\xaa\xa2\xaa\xa4");
  EXPECT_EQ(viewOut(ISO_2022_JP, middle), "\x1b$B$\"$$");
  EXPECT_EQ(viewOut(US_ASCII, middle), "??");

  // A view that ends between the two units of a pair holds a lone
  // surrogate: the low one after it is not read.
  const WideString pair = NOX_WIDE("a\U0001f600");
  std::size_t count = 0;
  EXPECT_EQ(viewOut(UTF_8, WideView(pair.data(), 2), &count), "a\xef\xbf\xbd");
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(viewOut(BIG5, WideView(pair.data(), 2), &count), "a?");
  EXPECT_EQ(count, 1u);
  // One that starts between them begins with a lone low surrogate.
  EXPECT_EQ(viewOut(UTF_8, WideView(pair.data() + 2, 1), &count), "\xef\xbf\xbd");
  EXPECT_EQ(count, 1u);

  // Narrow: ASCII around Shift_JIS, a view of the middle; the bytes after
  // it are no terminator.
  const std::string sjis = "((\x82\xa0\x82\xa2))";
  const std::string_view sjisMiddle(sjis.data() + 2, 4);
  EXPECT_EQ(viewOut(ISO_2022_JP, sjisMiddle), "\x1b$B$\"$$");
  // A view that ends after a lead byte: the cut-off character gives nothing.
  EXPECT_EQ(viewOut(ISO_2022_JP, std::string_view(sjis.data() + 2, 3)), "\x1b$B$\"");
  const std::string latin = "[caf\xe9]";
  const std::string_view latinMiddle(latin.data() + 1, 4);
  EXPECT_EQ(viewOut(US_ASCII, latinMiddle), "caf?");
  if (japaneseRun()) {
    EXPECT_EQ(viewOut(X_SJIS, sjisMiddle), "\x82\xa0\x82\xa2");
    EXPECT_EQ(viewOut(UTF_8, sjisMiddle), "\xe3\x81\x82\xe3\x81\x84");
    EXPECT_EQ(viewOut(EUC_KR, sjisMiddle), "\xaa\xa2\xaa\xa4");
  } else {
    EXPECT_EQ(viewOut(ISO_8859_1, latinMiddle), "caf\xe9");
    EXPECT_EQ(viewOut(UTF_8, latinMiddle), "caf\xc3\xa9");
    EXPECT_EQ(viewOut(GB2312, latinMiddle), "caf\xa8\xa6");
  }
}

TEST(Views, SameBytesAsTheZeroTerminatedForms) {
  const std::string narrow = japaneseRun() ? "a\x82\xa0\xb1\xde" : "a\xe9\x80\x9f";
  const WideString wide = NOX_WIDE("a\u3042\uff71\u00e9\U0001f600");
  for (CharEncoding encoding : kAllCharsets) {
    const char* name = OutputStreamConverter::getCharEncodingName(encoding);
    EXPECT_EQ(viewOut(encoding, std::string_view(narrow)), viewOut(encoding, narrow.c_str()))
        << name;
    EXPECT_EQ(viewOut(encoding, WideView(wide)), viewOut(encoding, wide.c_str())) << name;
  }
}

}  // namespace
