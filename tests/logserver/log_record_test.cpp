// The log server's line for a record: whatever the client puts into the
// source and message, one record gives one line, as Python's
// str.splitlines() (which breaks at every Unicode line boundary) reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_record.h"
#include "testing/test_platform.h"

namespace nox {
namespace {

using logserver::formatLogLine;
using logserver::parseRecordView;
using logserver::RecordView;

// The UTF-16LE bytes of a record whose source and message are given as
// UTF-16 units, without the terminator (as the server hands it over).
std::string recordBytes(const std::u16string& source, const std::u16string& message) {
  const std::u16string units = u"LOG_WRITE\t1\t2\t3\t4\t" + source + u"\t5\t" + message;
  std::string bytes;
  for (char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Texts that a hostile client might send to forge a second line.
static const std::u16string kHostileTexts[] = {
    u"line\nforged", u"line\rforged", u"line\r\nforged", u"vertical\vtab", u"form\ffeed",
    u"file\x1cgroup\x1drecord\x1eunit\x1fseparators", u"next\x85line (NEL)", u"line\u2028separator",
    u"paragraph\u2029separator", u"c1 \x80 \x9b[31m \x9f", u"del\x7f", u"esc\x1b[2J",
    u"tab\tinside", u"lone \xD800 surrogate", u"bell\a backspace\b",
    // A client may also print escapes of its own; they stay text.
    u"looks escaped \\n but is text", u"ok: plain text, \u00e9, \u3042, \U0001F600"};

TEST(LogRecordLine, EveryHostileTextGivesOneLineForPythonSplitlines) {
  std::string all;
  std::size_t records = 0;
  for (const std::u16string& text : kHostileTexts) {
    for (const bool inSource : {false, true}) {
      if (inSource && text.find(u'\t') != std::u16string::npos) {
        continue;  // a TAB ends the source field
      }
      RecordView record;
      std::string error;
      // The record views its bytes, which live as long as it is read.
      const std::string bytes = inSource ? recordBytes(text, u"m") : recordBytes(u"s", text);
      ASSERT_TRUE(parseRecordView(bytes, record, error)) << error;
      const std::string line = formatLogLine(record, {});
      // No byte below 0x20 at all, nor DEL: only printable text.
      for (unsigned char c : line) {
        EXPECT_TRUE(c >= 0x20 && c != 0x7F) << line;
      }
      all += line + "\n";
      ++records;
    }
  }
  const std::string folder = testing::makeTestFolder("log-record");
  ASSERT_FALSE(folder.empty());
  const std::string linesPath = folder + "/lines.txt";
  const std::string countPath = folder + "/count.txt";
  ASSERT_TRUE(testing::writeFileBytes(linesPath, all));
#if defined(_WIN32)
  testing::removeFolderTree(folder);
  GTEST_SKIP() << "Python is not at hand under Wine; the POSIX run checks the same lines";
#else
  const std::string command =
      "python3 -c 'import sys; print(len(open(sys.argv[1], encoding=\"utf-8\", newline=\"\")"
      ".read().splitlines()))' " +
      linesPath + " > " + countPath;
  const int status = std::system(command.c_str());
  const std::string count = testing::readFileBytes(countPath);
  testing::removeFolderTree(folder);
  if (status != 0) {
    GTEST_SKIP() << "python3 did not run";
  }
  EXPECT_EQ(count, std::to_string(records) + "\n");
#endif
}

TEST(LogRecordLine, ControlsAreShownByName) {
  const struct {
    std::u16string message;
    const char* shown;
  } kCases[] = {
      {u"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {u"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
      {u"\x85\x9f\u2028\u2029", "\\u0085\\u009F\\u2028\\u2029"},
      {u"\u00a0\u00e9", "\u00a0\u00e9"},  // beyond the C1 range: text
  };
  for (const auto& c : kCases) {
    RecordView record;
    std::string error;
    const std::string bytes = recordBytes(u"s", c.message);
    ASSERT_TRUE(parseRecordView(bytes, record, error)) << error;
    const std::string line = formatLogLine(record, {});
    EXPECT_EQ(line.substr(line.find(" message=") + 9), c.shown);
  }
}

TEST(LogRecordLine, ShowsTheSendersProcessAsTheSystemToldItAndTheClaimedOneWhenItDiffers) {
  RecordView record;
  std::string error;
  const std::string bytes = recordBytes(u"s", u"m");
  ASSERT_TRUE(parseRecordView(bytes, record, error)) << error;  // claims 2
  const struct {
    pipeserver::PeerIdentity sender;
    const char* shown;
  } kCases[] = {
      {{true, 2, false, 0}, " process=2 thread=3 "},
      {{true, 77, false, 0}, " process=77 claimed=2 thread=3 "},
      {{false, 0, false, 0}, " process=? claimed=2 thread=3 "},
      {{true, 2, true, 1000}, " process=2 user=1000 thread=3 "},
      {{true, 4000000000u, true, 0}, " process=4000000000 claimed=2 user=0 thread=3 "},
  };
  for (const auto& c : kCases) {
    const std::string line = formatLogLine(record, c.sender);
    EXPECT_NE(line.find(c.shown), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace nox
