// converter_c_test.cpp - the C converter (nox.h) against the C++ converter it
// wraps: the same bytes for every charset and both unmappable choices, with
// text handed over in pieces of every size, through a sink and into a
// buffer; and what is the C interface's own: the sink's failure, taking the
// buffer, bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "capi/nox.h"
#include "charset/OutputStreamConverter.h"

namespace {

using nox::WideChar;
using WideView = std::basic_string_view<WideChar>;

const char* const kCharsets[] = {"us-ascii", "iso-8859-1", "iso-2022-jp", "utf-8",
                                 "x-sjis",   "big5",       "euc-kr",      "gb2312"};

// ASCII, Latin-1, kana (half-width ones too, with a sound mark), kanji,
// hangul, a zero unit, a surrogate pair and a lone surrogate.
const WideChar kWide[] = {'a',    'b', 0xE9, ' ',    0x3042, 0x6F22, 0xFF76, 0xFF9E, 'c',    0xD55C,
                          0x4E2D, 0,   'd',  0xD83D, 0xDE00, 0xD800, 'e',    0x00A0, 0x20AC, '!'};
// ASCII and bytes from 80 on, a zero byte among them; in the ANSI code page
// (Shift_JIS for iso-2022-jp), some of them lead bytes of nothing.
const char kNarrow[] = "ab\xe9 \x82\xa0x\xb6\xde\0q\x81\x40\x80\xff!";

// The pieces of `length` items in pieces of `size`.
template <typename Write>
void inPieces(std::size_t length, std::size_t size, Write write) {
  for (std::size_t at = 0; at < length; at += size) {
    write(at, std::min(size, length - at));
  }
}

// The C++ converter's bytes.
std::string cxxBytes(const char* charset, int choice, std::size_t size) {
  std::ostringstream out;
  OutputStreamConverter converter(charset, &out);
  converter.setUnmappable(static_cast<OutputStreamConverter::Unmappable>(choice));
  const WideView wide(kWide, sizeof kWide / sizeof kWide[0]);
  const std::string_view narrow(kNarrow, sizeof kNarrow - 1);
  inPieces(wide.size(), size, [&](std::size_t at, std::size_t n) {
    converter << wide.substr(at, n) << static_cast<int>(at) - 7;
  });
  converter << endl;
  inPieces(narrow.size(), size,
           [&](std::size_t at, std::size_t n) { converter << narrow.substr(at, n); });
  converter << endl;
  out << converter.getUnmappableCount();
  return out.str();
}

// The same through the C converter `c`; its count is written the same way.
std::string cBytes(nox_converter* c, int choice, std::size_t size, std::string& sunk) {
  EXPECT_EQ(nox_converter_set_unmappable(c, choice), NOX_OK);
  const auto* wide = reinterpret_cast<const nox_utf16*>(kWide);
  inPieces(sizeof kWide / sizeof kWide[0], size, [&](std::size_t at, std::size_t n) {
    EXPECT_EQ(nox_converter_write_utf16(c, wide + at, n), NOX_OK);
    EXPECT_EQ(nox_converter_write_int(c, static_cast<int>(at) - 7), NOX_OK);
  });
  EXPECT_EQ(nox_converter_end_line(c), NOX_OK);
  inPieces(sizeof kNarrow - 1, size, [&](std::size_t at, std::size_t n) {
    EXPECT_EQ(nox_converter_write(c, kNarrow + at, n), NOX_OK);
  });
  EXPECT_EQ(nox_converter_end_line(c), NOX_OK);
  std::size_t length = 0;
  char* taken = nox_converter_take(c, &length);
  std::string bytes = taken != nullptr ? std::string(taken, length) : sunk;
  nox_free(taken);
  return bytes + std::to_string(nox_converter_unmappable_count(c));
}

std::size_t NOX_CALL appendToString(const char* bytes, std::size_t length, void* user) {
  static_cast<std::string*>(user)->append(bytes, length);
  return length;
}

TEST(ConverterC, SameBytesAsTheCxxConverterInPiecesOfEverySize) {
  const std::size_t longest = sizeof kWide / sizeof kWide[0];
  for (const char* charset : kCharsets) {
    for (int choice : {NOX_UNMAPPABLE_QUESTION_MARK, NOX_UNMAPPABLE_CHARACTER_REFERENCE}) {
      for (std::size_t size = 1; size <= longest; ++size) {
        SCOPED_TRACE(std::string(charset) + " choice " + std::to_string(choice) + " pieces of " +
                     std::to_string(size));
        const std::string expected = cxxBytes(charset, choice, size);

        nox_converter* buffer = nox_converter_create_buffer(charset);
        ASSERT_NE(buffer, nullptr);
        EXPECT_STREQ(nox_converter_charset(buffer), charset);
        std::string none;
        EXPECT_EQ(cBytes(buffer, choice, size, none), expected);
        nox_converter_release(buffer);

        std::string sunk;
        nox_converter* sink = nox_converter_create(charset, &appendToString, &sunk);
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(cBytes(sink, choice, size, sunk), expected);
        nox_converter_release(sink);
      }
    }
  }
}

TEST(ConverterC, TerminatedTextsAndNames) {
  nox_converter* c = nox_converter_create_buffer("UTF-8");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(nox_converter_charset(c), "utf-8");
  const nox_utf16 wide[] = {0x65E5, 0x672C, 0, 'x'};
  EXPECT_EQ(nox_converter_write_utf16(c, wide, NOX_TERMINATED), NOX_OK);
  EXPECT_EQ(nox_converter_write(c, "ok", NOX_TERMINATED), NOX_OK);
  // Null texts write nothing, as in the C++ converter.
  EXPECT_EQ(nox_converter_write(c, nullptr, NOX_TERMINATED), NOX_OK);
  EXPECT_EQ(nox_converter_write_utf16(c, nullptr, 0), NOX_OK);
  std::size_t length = 99;
  char* bytes = nox_converter_take(c, &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, length + 1), std::string("\xe6\x97\xa5\xe6\x9c\xacok", 9));
  nox_free(bytes);
  nox_converter_release(c);

  // An unknown or null name is us-ascii, as the C++ converter takes it.
  for (const char* name : {"shift_jis", "", static_cast<const char*>(nullptr)}) {
    nox_converter* other = nox_converter_create_buffer(name);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(nox_converter_charset(other), "us-ascii");
    nox_converter_release(other);
  }
}

TEST(ConverterC, TakeStartsAnEmptyBufferAndKeepsTheShiftState) {
  nox_converter* c = nox_converter_create_buffer("iso-2022-jp");
  ASSERT_NE(c, nullptr);
  const nox_utf16 a[] = {0x3042};
  ASSERT_EQ(nox_converter_write_utf16(c, a, 1), NOX_OK);
  std::size_t length = 0;
  char* first = nox_converter_take(c, &length);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first, length), "\x1b$B$\"");
  nox_free(first);
  // Still in two-byte mode: no escape before the next kana, one back at the
  // end of the line.
  ASSERT_EQ(nox_converter_write_utf16(c, a, 1), NOX_OK);
  ASSERT_EQ(nox_converter_end_line(c), NOX_OK);
  char* second = nox_converter_take(c, &length);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second, length), "$\"\x1b(J\n");
  nox_free(second);
  // Nothing written since: an empty text.
  char* empty = nox_converter_take(c, &length);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(empty[0], '\0');
  nox_free(empty);
  nox_converter_release(c);
}

// A sink that takes `limit` bytes in all, then refuses; it records the
// length of each call.
struct Refusing {
  std::size_t limit;
  std::string taken;
  std::vector<std::size_t> calls;
};

std::size_t NOX_CALL refusingSink(const char* bytes, std::size_t length, void* user) {
  Refusing& r = *static_cast<Refusing*>(user);
  r.calls.push_back(length);
  const std::size_t n = std::min(length, r.limit - r.taken.size());
  r.taken.append(bytes, n);
  return n;
}

TEST(ConverterC, SinkGetsPiecesAtFlushesAndFailsTheConverterWhenItRefuses) {
  Refusing whole{static_cast<std::size_t>(-1), {}, {}};
  nox_converter* c = nox_converter_create("utf-8", &refusingSink, &whole);
  ASSERT_NE(c, nullptr);
  const std::string big(10000, 'z');
  ASSERT_EQ(nox_converter_write(c, big.data(), big.size()), NOX_OK);
  // Pieces of 4096 while the text goes in, the rest at the end of the line.
  EXPECT_EQ(whole.calls, (std::vector<std::size_t>{4096, 4096}));
  ASSERT_EQ(nox_converter_end_line(c), NOX_OK);
  EXPECT_EQ(whole.taken, big + "\n");
  ASSERT_EQ(nox_converter_write(c, "tail", NOX_TERMINATED), NOX_OK);
  nox_converter_release(c);  // hands out what waits
  EXPECT_EQ(whole.taken, big + "\ntail");

  Refusing part{5, {}, {}};
  c = nox_converter_create("utf-8", &refusingSink, &part);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(nox_converter_write(c, "0123456789", NOX_TERMINATED), NOX_OK);
  EXPECT_EQ(nox_converter_flush(c), NOX_SINK_FAILED);
  const std::size_t callsThen = part.calls.size();
  // From then on every write fails at once and the sink is not called.
  EXPECT_EQ(nox_converter_write(c, "more", NOX_TERMINATED), NOX_SINK_FAILED);
  EXPECT_EQ(nox_converter_write_int(c, 1), NOX_SINK_FAILED);
  EXPECT_EQ(nox_converter_end_line(c), NOX_SINK_FAILED);
  nox_converter_release(c);
  EXPECT_EQ(part.calls.size(), callsThen);
  EXPECT_EQ(part.taken, "01234");
  EXPECT_STREQ(nox_result_text(NOX_SINK_FAILED), "the converter's output refused its bytes");
}

TEST(ConverterC, BadArguments) {
  EXPECT_EQ(nox_converter_create("utf-8", nullptr, nullptr), nullptr);
  EXPECT_EQ(nox_converter_write(nullptr, "a", 1), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_write_utf16(nullptr, nullptr, 0), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_write_int(nullptr, 1), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_end_line(nullptr), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_flush(nullptr), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_set_unmappable(nullptr, 0), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_get_unmappable(nullptr), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_unmappable_count(nullptr), 0u);
  nox_converter_reset_unmappable_count(nullptr);
  EXPECT_STREQ(nox_converter_charset(nullptr), "us-ascii");
  std::size_t length = 7;
  EXPECT_EQ(nox_converter_take(nullptr, &length), nullptr);
  EXPECT_EQ(length, 0u);
  nox_converter_release(nullptr);

  nox_converter* c = nox_converter_create_buffer("us-ascii");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(nox_converter_write(c, nullptr, 3), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_write_utf16(c, nullptr, 3), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_set_unmappable(c, 2), NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_converter_get_unmappable(c), NOX_UNMAPPABLE_QUESTION_MARK);
  const nox_utf16 lost[] = {0x3042, 0x3044};
  EXPECT_EQ(nox_converter_write_utf16(c, lost, 2), NOX_OK);
  EXPECT_EQ(nox_converter_unmappable_count(c), 2u);
  nox_converter_reset_unmappable_count(c);
  EXPECT_EQ(nox_converter_unmappable_count(c), 0u);
  // A sink converter has nothing to take.
  std::string sunk;
  nox_converter* s = nox_converter_create("us-ascii", &appendToString, &sunk);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(nox_converter_take(s, &length), nullptr);
  nox_converter_release(s);
  nox_converter_release(c);
}

}  // namespace
