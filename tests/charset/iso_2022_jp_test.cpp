// ISO-2022-JP output on both targets: the Shift_JIS to JIS X 0208 mapping at
// its seams, half-width katakana, the shift state across insertions, endl,
// copies and assignment, and text written in pieces of every size.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "OutputStreamConverter.h"
#include "converter_test_support.h"

namespace {

using nox::testing::narrowOut;
using nox::testing::wideOut;
using nox::testing::WideString;

// Both escapes are macros holding string literals, not constants, so that the compiler can join
// them to the neighbouring literals of an expected value. Where a byte such as \x9f is followed by
// a letter that is also a hex digit, the literal has to be split, or "\x9fB" would be read as one
// oversized escape.
#define ESC_B "\x1b$B"  // into JIS X 0208
#define ESC_J "\x1b(J"  // back to JIS X 0201 Roman

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

// The expected bytes follow from the Shift_JIS layout: each lead byte covers two JIS rows, and
// trails from 9F on belong to the second. For 88 9F the first row is (88 - 81) * 2 + 21 = 2F, the
// trail moves it to 30, and 9F - 7E gives the cell 21. Trails 40 to 7E lose 1F and 80 to 9E lose
// 20, so 7E and 80 become the adjoining 5F and 60. Leads from E0 on are counted from C1 instead of
// 81. No case ends with ESC_J after a two-byte character, because the end of a text alone does not
// switch back.
TEST(Iso2022Jp, NarrowText) {
  const Case cases[] = {
      {"ascii has no escape", "Hello, world\n", "Hello, world\n"},
      {"in and out",
       "A\x88\x9f"
       "B",
       "A" ESC_B "\x30\x21" ESC_J "B"},
      {"one escape for a run", "\x88\x9f\x88\xa0", ESC_B "\x30\x21\x30\x22"},
      {"row seam 81 9E", "\x81\x9e", ESC_B "\x21\x7e"},
      {"row seam 81 9F", "\x81\x9f", ESC_B "\x22\x21"},
      {"row seam 89 9E", "\x89\x9e", ESC_B "\x31\x7e"},
      {"hiragana a", "\x82\xa0", ESC_B "\x24\x22"},
      {"first of the page", "\x81\x40", ESC_B "\x21\x21"},
      {"trail below 7F", "\x81\x7e", ESC_B "\x21\x5f"},
      {"trail 80", "\x81\x80", ESC_B "\x21\x60"},
      {"last lead EF", "\xef\xfc", ESC_B "\x7e\x7e"},
      {"kanji", "\x8a\xbf\x8e\x9a", ESC_B "\x34\x41\x3b\x7a"},
      // Half-width katakana, widened, with their sound marks merged.
      {"ka + voiced", "\xb6\xde", ESC_B "\x25\x2c"},
      {"ha + semi-voiced", "\xca\xdf", ESC_B "\x25\x51"},
      {"a + voiced does not merge", "\xb1\xde", ESC_B "\x25\x22\x21\x2b"},
      {"lone voiced mark", "\xde", ESC_B "\x21\x2b"},
      {"ka + semi-voiced does not merge", "\xb6\xdf", ESC_B "\x25\x2b\x21\x2c"},
      {"u + voiced", "\xb3\xde", ESC_B "\x25\x74"},
      {"kana at the end", "\xb1", ESC_B "\x25\x22"},
      {"kana then ascii",
       "\xb1"
       "a",
       ESC_B "\x25\x22" ESC_J "a"},
      {"kana punctuation", "\xa1\xa2\xa3\xa4\xa5\xb0",
       ESC_B "\x21\x23\x21\x56\x21\x57\x21\x22\x21\x26\x21\x3c"},
      // A lead byte cut off by the end writes nothing, not even the escape.
      {"lone lead at the end", "A\x88", "A"},
      {"only a lead byte", "\x88", ""},
      {"pair then lone lead", "\x88\x9f\x88", ESC_B "\x30\x21"},
      // What has no JIS X 0208 form is "?"; a single byte after the lead is
      // never taken as its trail.
      {"lead then line feed", "\x88\n", "?\n"},
      {"lead then quote", "\x88\"x", "?\"x"},
      {"user-defined area", "\xf0\x40", "?"},
      {"lead 80", "\x80\x80", "??"},
      {"lead A0", "\xa0\x41", "?A"},
      {"lead FF", "\xff\xff", "??"},
      {"user-defined, ascii trail",
       "\xf9\x7e"
       "a",
       "?a"},
      {"trail FF",
       "\x88\xff"
       "a",
       "?a"},
      {"trail FD", "\x81\xfd", "?"},
      {"trail 7F", "\x81\x7f", "?\x7f"},
      {"bad pair inside kanji", "\x88\x9f\xf0\x40\x88\x9f",
       ESC_B "\x30\x21" ESC_J "?" ESC_B "\x30\x21"},
      // The stream's own shift controls do not come from the text.
      {"escape in the text", "a\x1b$Bb", "a?$Bb"},
      {"shift out, shift in", "\x0e\x0f", "??"},
  };
  // The loop goes on after a mismatch, so the label in the message is what tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(narrowOut(ISO_2022_JP, c.in), c.out) << c.what;
  }
}

TEST(Iso2022Jp, WideTextGoesThroughShiftJis) {
  // Whatever the ANSI code page, wide Japanese text comes out.
  const struct {
    // Rows are checked in one loop, so this label has to be distinct enough to find the row by.
    const char* what;
    // Units are 16 bits wide, so U+1F600 takes two of them. That is why the row with e acute and
    // this character expects three question marks: one for the accented letter and two for the
    // pair.
    WideString in;
    std::string out;
  } cases[] = {
      {"hiragana a", NOX_WIDE("\u3042"), ESC_B "\x24\x22"},
      {"mixed", NOX_WIDE("a\u6f22\u5b57b"), "a" ESC_B "\x34\x41\x3b\x7a" ESC_J "b"},
      {"half-width kana", NOX_WIDE("\uff76\uff9e"), ESC_B "\x25\x2c"},
      {"not in Shift_JIS", NOX_WIDE("\u00e9\U0001f600"), "???"},
      {"full-width < is no <", NOX_WIDE("\uff1c"), ESC_B "\x21\x63"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wideOut(ISO_2022_JP, c.in), c.out) << c.what;
  }
}

TEST(Iso2022Jp, ShiftStateAcrossInsertions) {
  std::ostringstream stream;
  OutputStreamConverter converter(ISO_2022_JP, &stream);
  // One ESC_B has to serve all three two-byte characters, although they come from separate
  // insertions, one of them wide, with an empty text between. The integer brings the single ESC_J,
  // "a" needs none after it, and the last kana opens two-byte mode again.
  converter << "\x88\x9f"
            << "\x88\xa0"
            << "" << NOX_WIDE("\u3042") << 12 << "a"
            << ""
            << "\xb1";
  EXPECT_EQ(stream.str(), ESC_B "\x30\x21\x30\x22\x24\x22" ESC_J "12a" ESC_B "\x25\x22");
}

// The escape has to come before the line feed, so that each line ends in single-byte mode and the
// next one must bring its own ESC_B. The endl after "a" adds no escape, since the mode is already
// single-byte.
TEST(Iso2022Jp, EndlReturnsToSingleBytes) {
  std::ostringstream stream;
  OutputStreamConverter converter(ISO_2022_JP, &stream);
  converter << "\x88\x9f" << endl << "a" << endl << "\x88\x9f" << endl;
  EXPECT_EQ(stream.str(), ESC_B "\x30\x21" ESC_J "\na\n" ESC_B "\x30\x21" ESC_J "\n");
}

TEST(Iso2022Jp, EmptyTextKeepsTheMode) {
  std::ostringstream stream;
  OutputStreamConverter converter(ISO_2022_JP, &stream);
  converter << "\x88\x9f"
            << "" << NOX_WIDE("") << "\x88\x9f";
  EXPECT_EQ(stream.str(), ESC_B "\x30\x21\x30\x21");
  // A flush must not touch the mode either: the character after it comes without a new ESC_B.
  converter.flush();
  converter << "\x88\x9f";
  EXPECT_EQ(stream.str(), ESC_B "\x30\x21\x30\x21\x30\x21");
}

TEST(Iso2022Jp, CopiesCarryTheirOwnState) {
  std::ostringstream stream;
  OutputStreamConverter original(ISO_2022_JP, &stream);
  original << "\x88\x9f";
  // The mode belongs to the converter and not to the stream, so from here on the two objects no
  // longer see each other's switches. This is why the expected text holds ESC_J twice in a row of
  // single bytes, once from each converter.
  OutputStreamConverter copy(original);  // two-byte mode, same stream
  copy << "\x88\xa0";
  original << "a";  // the original is still in two-byte mode
  copy << "b";      // and so is the copy
  EXPECT_EQ(stream.str(), ESC_B "\x30\x21\x30\x22" ESC_J "a" ESC_J "b");
}

TEST(Iso2022Jp, AssignmentTakesTheState) {
  std::ostringstream first;
  std::ostringstream second;
  OutputStreamConverter source(ISO_2022_JP, &first);
  source << "\x88\x9f";
  OutputStreamConverter target(ISO_2022_JP, &second);
  // Assignment replaces the stream as well as the mode. The next kanji therefore goes to the first
  // stream without an ESC_B, and the second stream stays empty, with no closing escape written to
  // it.
  target = source;
  target << "\x88\xa0"
         << "a";
  EXPECT_EQ(first.str(), ESC_B "\x30\x21\x30\x22" ESC_J "a");
  EXPECT_EQ(second.str(), "");

  OutputStreamConverter fresh(UTF_8, &second);
  target = fresh;  // leaves ISO-2022-JP behind
  target << "a";
  EXPECT_EQ(second.str(), "a");
}

// Splits Shift_JIS text into its characters; a half-width kana keeps the
// sound mark that follows it, since the two make one character.
std::vector<std::string> sjisCharacters(const std::string& text) {
  std::vector<std::string> characters;
  // The step is the length of the character just found, so a trail byte is never examined as if it
  // began a character.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    // This range must be tested before the one from 80 on, which includes it; otherwise a
    // single-byte kana would swallow the byte after it.
    if (b >= 0xA1 && b <= 0xDF) {
      // Zero stands for "nothing follows", which matches neither sound mark, so a kana at the end
      // has length 1.
      const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      if (next == 0xDE || next == 0xDF) {
        length = 2;
      }
    } else if (b >= 0x80) {
      // Every other byte from 80 on is taken as a lead byte without checking its trail, so the
      // text given must consist of well-formed pairs.
      length = 2;
    }
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

TEST(Iso2022Jp, PiecesOfEverySizeGiveTheSameBytes) {
  const std::string text =
      "<p>\x93\xfa\x96\x7b\x8c\xea</p>\xb6\xde\xb7\xca\xdf\xde ok \x82\xa0\x82\xa2\xb1"
      "a\x88\x9f"
      "\x88\x9f"
      "12";
  // Converting the text in one insertion gives the reference; the test compares the two ways of
  // writing and does not spell out the bytes.
  const std::string whole = narrowOut(ISO_2022_JP, text);
  const std::vector<std::string> characters = sjisCharacters(text);
  // The text has 26 characters. Size 1 inserts each alone, size 5 makes five full pieces and one
  // of a single character, and size 26 is the whole text again.
  for (std::size_t size = 1; size <= characters.size(); ++size) {
    std::ostringstream stream;
    OutputStreamConverter converter(ISO_2022_JP, &stream);
    for (std::size_t first = 0; first < characters.size(); first += size) {
      std::string piece;
      for (std::size_t i = first; i < first + size && i < characters.size(); ++i) {
        piece += characters[i];
      }
      // Pieces may be cut only between characters: a lead byte at the end of an insertion writes
      // nothing, and a kana already written can no longer merge with a mark that arrives later.
      converter << piece.c_str();
    }
    EXPECT_EQ(stream.str(), whole) << "pieces of " << size;
  }
}

TEST(Iso2022Jp, WidePiecesOfEverySizeGiveTheSameBytes) {
  const WideString text =
      NOX_WIDE("<p>\u65e5\u672c\u8a9e</p>\uff76\uff9e\uff77\uff8a\uff9f ok \u3042a\u6f22");
  const std::string whole = wideOut(ISO_2022_JP, text);
  // Characters: a half-width kana keeps the sound mark after it.
  std::vector<WideString> characters;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t length = 1;
    // Only the following unit is tested, not whether this one is a kana. That is enough for this
    // text, where both marks stand directly after one; a text with surrogate pairs would also need
    // them kept together.
    if (i + 1 < text.size() && (text[i + 1] == 0xFF9E || text[i + 1] == 0xFF9F)) {
      length = 2;
    }
    characters.push_back(text.substr(i, length));
    // The loop header adds the remaining 1. For the kana at index 10 with its mark at 11, i
    // becomes 11 here and 12 at the next round.
    i += length - 1;
  }
  for (std::size_t size = 1; size <= characters.size(); ++size) {
    std::ostringstream stream;
    OutputStreamConverter converter(ISO_2022_JP, &stream);
    for (std::size_t first = 0; first < characters.size(); first += size) {
      WideString piece;
      for (std::size_t i = first; i < first + size && i < characters.size(); ++i) {
        piece += characters[i];
      }
      converter << piece.c_str();
    }
    EXPECT_EQ(stream.str(), whole) << "pieces of " << size;
  }
}

// Without the escape, a reader still in two-byte mode would take the digits 31 32 as one two-byte
// character.
TEST(Iso2022Jp, IntegerInTwoByteModeReturnsFirst) {
  std::ostringstream stream;
  OutputStreamConverter converter(ISO_2022_JP, &stream);
  converter << "\x88\x9f" << 12;
  EXPECT_EQ(stream.str(), ESC_B "\x30\x21" ESC_J "12");
}

}  // namespace
