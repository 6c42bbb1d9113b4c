// unicode_escapes_test.cpp - the one UTF-8 decoder (platform/unicode.h) and
// the log server's escapes of text that is not UTF-8, against Python's
// codecs: every two-byte string that starts beyond ASCII, and three- and
// four-byte strings around every boundary of the lead bytes' ranges, each
// followed by an ASCII letter so that the walk after a broken sequence shows.
// The decoder must give what decode("utf-8", "replace") gives (one U+FFFD
// per maximal subpart); printable() what "backslashreplace" gives, with the
// hex digits in capitals, wherever the text holds no character that it
// escapes by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_record.h"
#include "platform/unicode.h"
#include "testing/test_platform.h"

namespace nox {
namespace {

namespace unicode = platform::unicode;

#if !defined(_WIN32)
// Python is at hand on POSIX only.

std::vector<std::string> referenceCases() {
  std::vector<std::string> cases;
  auto add = [&cases](std::initializer_list<unsigned> bytes) {
    std::string text;
    for (unsigned b : bytes) {
      text += static_cast<char>(b);
    }
    cases.push_back(text);
    cases.push_back(text + "A");
  };
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    add({lead});
    for (unsigned next = 0; next <= 0xFF; ++next) {
      add({lead, next});
    }
  }
  // The bytes around each boundary of a continuation byte's range.
  static const unsigned kEdges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF0};
  for (unsigned lead = 0xE0; lead <= 0xF7; ++lead) {
    for (unsigned second : kEdges) {
      for (unsigned third : kEdges) {
        add({lead, second, third});
        for (unsigned fourth : {0x41u, 0x80u, 0xBFu, 0xC0u}) {
          add({lead, second, third, fourth});
        }
      }
    }
  }
  return cases;
}

std::string hexOf(const std::string& bytes) {
  std::string hex;
  char digits[4];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  return hex;
}

std::string decodedByUs(const std::string& text) {
  std::string points;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    const unicode::Utf8Step step = unicode::decodeUtf8(at, end);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%s%X", points.empty() ? "" : " ",
                  static_cast<unsigned>(step.character));
    points += hex;
    at += step.bytes;
  }
  return points;
}

// Python's backslashreplace with capital hex digits, as printable() writes
// them.
std::string capitalEscapes(std::string shown) {
  for (std::size_t at = shown.find("\\x"); at != std::string::npos;
       at = shown.find("\\x", at + 2)) {
    for (std::size_t i = at + 2; i < at + 4 && i < shown.size(); ++i) {
      if (shown[i] >= 'a' && shown[i] <= 'f') {
        shown[i] = static_cast<char>(shown[i] - 'a' + 'A');
      }
    }
  }
  return shown;
}

// Whether printable() escapes a character of `text` by name (a control,
// U+2028, U+2029), which backslashreplace leaves as it is.
bool holdsNamedEscapes(const std::string& text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    const unicode::Utf8Step step = unicode::decodeUtf8(at, end);
    const char32_t c = step.character;
    if (step.wellFormed && (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)) {
      return true;
    }
    at += step.bytes;
  }
  return false;
}

std::string bytesOfHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

#endif

TEST(Utf8AgainstPython, TheDecoderAndTheEscapesReadMalformedTextAsPythonDoes) {
#if defined(_WIN32)
  GTEST_SKIP() << "Python is not at hand under Wine; the decoder is the same code on POSIX";
#else
  const std::vector<std::string> cases = referenceCases();
  const std::string folder = testing::makeTestFolder("utf8-reference");
  ASSERT_FALSE(folder.empty());
  std::string in;
  for (const std::string& text : cases) {
    in += hexOf(text) + "\n";
  }
  ASSERT_TRUE(testing::writeFileBytes(folder + "/in.txt", in));
  const std::string command = std::string("python3 ") + NOX_UTF8_REFERENCE + " " + folder +
                              "/in.txt " + folder + "/out.txt";
  const int status = std::system(command.c_str());
  const std::string out = testing::readFileBytes(folder + "/out.txt");
  testing::removeFolderTree(folder);
  if (status != 0) {
    GTEST_SKIP() << "python3 did not run";
  }
  std::size_t line = 0;
  std::size_t compared = 0;
  int failures = 0;
  for (std::size_t at = 0; at < out.size() && failures < 20; ++line) {
    const std::size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_LT(line, cases.size());
    const std::string row = out.substr(at, end - at);
    at = end + 1;
    const std::size_t tab = row.find('\t');
    const std::string& text = cases[line];
    if (decodedByUs(text) != row.substr(0, tab)) {
      ADD_FAILURE() << "decoding " << hexOf(text) << ": ours " << decodedByUs(text) << ", Python's "
                    << row.substr(0, tab);
      ++failures;
    }
    if (!holdsNamedEscapes(text)) {
      const std::string python = capitalEscapes(bytesOfHex(row.substr(tab + 1)));
      if (logserver::printable(text) != python) {
        ADD_FAILURE() << "escaping " << hexOf(text) << ": ours " << logserver::printable(text)
                      << ", Python's " << python;
        ++failures;
      }
      ++compared;
    }
  }
  EXPECT_EQ(line, cases.size());
  EXPECT_GT(compared, cases.size() / 2);
#endif
}

TEST(Utf8Escapes, ControlsAreEscapedByNameAndBrokenBytesOneByOne) {
  const struct {
    const char* text;
    const char* shown;
  } kCases[] = {
      {"tab\there", "tab\\there"},
      {"nel \xC2\x85 ls \xE2\x80\xA8", "nel \\u0085 ls \\u2028"},
      {"cut \xE3\x81", "cut \\xE3\\x81"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"fine \xE6\x97\xA5", "fine \xE6\x97\xA5"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(logserver::printable(std::string(c.text)), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace nox
