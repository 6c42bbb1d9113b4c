// What the converter takes besides texts and int: a char as a character, the
// standard manipulators as its own, and nothing that it would cut or misread.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "OutputStreamConverter.h"
#include "converter_test_support.h"

namespace {

using nox::testing::CountingBuffer;

using nox::testing::japaneseRun;

// True when `converter << value` compiles for a value of type T.
template <typename T, typename = void>
struct Insertable : std::false_type {};
template <typename T>
struct Insertable<
    T, std::void_t<decltype(std::declval<OutputStreamConverter&>() << std::declval<T>())>>
    : std::true_type {};

// What compiles: texts of every kind, int and what promotes to it, char, the
// converter's manipulators and the standard ones.
static_assert(Insertable<const char*>::value);
static_assert(Insertable<char*>::value);
static_assert(Insertable<const char (&)[4]>::value);
static_assert(Insertable<const nox::WideChar*>::value);
static_assert(Insertable<int>::value);
static_assert(Insertable<short>::value);
static_assert(Insertable<char>::value);
static_assert(Insertable<decltype(&endl)>::value);
static_assert(Insertable<std::ostream& (*)(std::ostream&)>::value);
// What does not: values that an int would cut or a number would misread.
static_assert(!Insertable<double>::value);
static_assert(!Insertable<float>::value);
static_assert(!Insertable<long double>::value);
static_assert(!Insertable<bool>::value);
static_assert(!Insertable<long>::value);
static_assert(!Insertable<unsigned>::value);
static_assert(!Insertable<unsigned long>::value);
static_assert(!Insertable<long long>::value);
static_assert(!Insertable<unsigned long long>::value);
static_assert(!Insertable<wchar_t>::value);
static_assert(!Insertable<char16_t>::value);
static_assert(!Insertable<char32_t>::value);
static_assert(!Insertable<const void*>::value);
static_assert(!Insertable<int*>::value);
static_assert(!Insertable<const unsigned char*>::value);
static_assert(!Insertable<std::nullptr_t>::value);
static_assert(!Insertable<std::ios_base& (*)(std::ios_base&)>::value);  // std::hex and the like

// The plain names endl and flush mean the converter's own, also where the
// standard ones are in sight (as in many CGI sources).
namespace with_std {
using namespace std;
static_assert(Insertable<decltype(&::endl)>::value);
inline void insertsPlainEndl(OutputStreamConverter& converter) { converter << endl << flush; }
}  // namespace with_std

// Bytes that one char writes, as the charset's encoder gives the character
// (references from Python's codecs for code pages 1252 and 932).
TEST(CharInsertion, WritesTheCharacter) {
  struct Case {
    CharEncoding encoding;
    char character;
    const char* latin;     // ANSI code page 1252
    const char* japanese;  // ANSI code page 932
  };
  const Case cases[] = {
      {US_ASCII, '\n', "\n", "\n"},
      {US_ASCII, 'A', "A", "A"},
      {US_ASCII, '\xE9', "?", "?"},
      // Under 932 E9 is a lead byte with nothing after it: no character of
      // that page, so none of 1252 either.
      {ISO_8859_1, '\xE9', "\xE9", "?"},
      {UTF_8, '\n', "\n", "\n"},
      {UTF_8, '\xB1', "\xC2\xB1", "\xEF\xBD\xB1"},  // cp1252 plus-minus; cp932 half-width A
      {ISO_2022_JP, 'A', "A", "A"},
      {ISO_2022_JP, '\xB1', "\x1B$B%\"\x1B(J", "\x1B$B%\"\x1B(J"},  // half-width A, widened
      {X_SJIS, '0', "0", "0"},
      {GB2312, '\0', "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.encoding << " " << static_cast<int>(c.character));
    std::ostringstream stream;
    OutputStreamConverter converter(c.encoding, &stream);
    converter << c.character;
    if (c.encoding == ISO_2022_JP) {
      converter << "";  // the shift back comes with the next text or endl
      converter << endl;
      EXPECT_EQ(stream.str(), std::string(c.latin) + "\n");
    } else {
      EXPECT_EQ(stream.str(), japaneseRun() ? c.japanese : c.latin);
    }
  }
}

// std::endl writes what endl writes, the shift back to single-byte mode
// included, and flushes once; std::flush flushes and writes nothing.
TEST(StandardManipulators, ActAsTheConvertersOwn) {
  const CharEncoding charsets[] = {US_ASCII, ISO_8859_1, ISO_2022_JP, UTF_8, X_SJIS};
  for (CharEncoding encoding : charsets) {
    SCOPED_TRACE(encoding);
    CountingBuffer own;
    CountingBuffer standard;
    std::ostream ownStream(&own);
    std::ostream standardStream(&standard);
    OutputStreamConverter ownConverter(encoding, &ownStream);
    OutputStreamConverter standardConverter(encoding, &standardStream);
    ownConverter << "a" << NOX_WIDE("\u3042") << endl << flush;
    standardConverter << "a" << NOX_WIDE("\u3042") << std::endl << std::flush;
    EXPECT_EQ(standard.str(), own.str());
    EXPECT_EQ(standard.syncs, 2);
    EXPECT_EQ(own.syncs, 2);
  }
  std::ostringstream stream;
  OutputStreamConverter converter(ISO_2022_JP, &stream);
  converter << NOX_WIDE("\u3042") << std::endl;
  EXPECT_EQ(stream.str(), "\x1B$B$\"\x1B(J\n");
  with_std::insertsPlainEndl(converter);
  EXPECT_EQ(stream.str(), "\x1B$B$\"\x1B(J\n\n");
}

}  // namespace
