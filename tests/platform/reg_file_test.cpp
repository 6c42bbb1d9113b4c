// The POSIX registry file: hand-written REGEDIT4 texts with the oddities a
// person editing /etc/nox/registry.reg produces, read through the library's
// registry reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/posix/reg_file.h"
#include "platform/registry.h"
#include "platform/testing/posix/reg_file_writer.h"
#include "platform/testing/test_platform.h"

namespace {

using nox::platform::readRegistryDword;
using nox::platform::readRegistryString;
using namespace nox::platform::posix;

// Checks how registry file text turns into values. Most tests write a text to a file in their own
// folder, which SetUp names in NOX_REGISTRY_FILE, and then query it through the same registry
// reads the library uses. Those reads take key paths without a hive and look under
// HKEY_LOCAL_MACHINE. The last test leaves the file out and sends keys through the writer and
// straight back through the parser.
const char kInfo[] = "SOFTWARE\\Quorvantis\\Velkarnest\\service\\Information";
const char kSurge[] = "SOFTWARE\\Quorvantis\\Velkarnest\\service\\Surge_Notifier";

class RegFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = nox::testing::makeTestFolder("regfile");
    ASSERT_FALSE(folder_.empty());
    // The previous setting is kept before it is overwritten, because the environment belongs to
    // the whole test program.
    saved_ = nox::testing::getEnvironment("NOX_REGISTRY_FILE");
    nox::testing::setEnvironment("NOX_REGISTRY_FILE", folder_ + "/registry.reg");
  }
  void TearDown() override {
    // The variable is put back before the folder goes, so it does not name a removed file in
    // between.
    nox::testing::setEnvironment("NOX_REGISTRY_FILE", saved_);
    nox::testing::removeFolderTree(folder_);
  }
  void write(const std::string& text) {
    // A failed ASSERT in a helper returns from the helper only; the calling test is marked as
    // failed but goes on to its reads.
    ASSERT_TRUE(nox::testing::writeFileBytes(folder_ + "/registry.reg", text));
  }
  std::string readString(const char* key, const char* name) {
    char buffer[260];
    // "(none)" keeps a failed read apart from a value that was found empty. A text that does not
    // fit 260 bytes with its terminator fails too.
    if (!readRegistryString(key, name, buffer, sizeof buffer)) {
      return "(none)";
    }
    return buffer;
  }

  std::string folder_;
  std::string saved_;
};

TEST_F(RegFileTest, CommentsBlankLinesCrLfAndByteOrderMark) {
  // The byte order mark stands directly before the header word, which must still be recognised.
  // Comments start with ';' or '#', also after blanks, and each line ends in CR LF, which must not
  // end up in a key, a name or a value.
  write(
      "\xEF\xBB\xBFREGEDIT4\r\n"
      "; the install folder\r\n"
      "\r\n"
      "  # another comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvantis\\Velkarnest\\service\\Information]\r\n"
      "\"Local_Path\"=\"/opt/velkarnest\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvantis\\Velkarnest\\service\\Surge_Notifier]\r\n"
      "\"debug\"=dword:00000001\r\n");
  EXPECT_EQ(readString(kInfo, "Local_Path"), "/opt/velkarnest");
  std::uint32_t debug = 0;
  EXPECT_TRUE(readRegistryDword(kSurge, "debug", debug));
  EXPECT_EQ(debug, 1u);
}

TEST_F(RegFileTest, StringEscapes) {
  // Each level of quoting halves the backslashes: four in this source are two in the file and one
  // in the value. "escaped" ends in an escaped backslash followed by the closing quote, so a
  // parser that only looks one character back would take that quote as part of the text.
  write(
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n"
      "\"escaped\"=\"C:\\\\Program Files\\\\nox\\\\\"\n"
      "\"quote\"=\"say \\\"hi\\\"\"\n"
      "\"unknown\"=\"/opt\\velk\"\n"
      "\"name with \\\"quote\\\"\"=\"ok\"\n"
      "@=\"default\"\n");
  EXPECT_EQ(readString("SOFTWARE\\T", "escaped"), "C:\\Program Files\\nox\\");
  EXPECT_EQ(readString("SOFTWARE\\T", "quote"), "say \"hi\"");
  // A backslash that starts no escape stays, as a hand-written path has it.
  EXPECT_EQ(readString("SOFTWARE\\T", "unknown"), "/opt\\velk");
  // Value names follow the same escape rules as their texts.
  EXPECT_EQ(readString("SOFTWARE\\T", "name with \"quote\""), "ok");
  EXPECT_EQ(readString("SOFTWARE\\T", ""), "default");
}

TEST_F(RegFileTest, DwordAndHexForms) {
  write(
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n"
      "\"short\"=dword:2a\n"
      "\"upper\"=DWORD:FFFFFFFF\n"
      "\"tooLong\"=dword:000000001\n"
      "\"notHex\"=dword:0000000g\n"
      "\"bytes\"=hex:01,02\n"
      "\"expand\"=hex(2):25,54,45,4d,50,25,\\\n"
      "    00\n"
      "\"unterminated\"=hex(1):61,62,63\n"
      "\"qword\"=hex(b):01,00,00,00,00,00,00,00\n");
  std::uint32_t value = 0;
  EXPECT_TRUE(readRegistryDword("SOFTWARE\\T", "short", value));
  // Fewer than eight digits are accepted: 2a is 2 * 16 + 10 = 42.
  EXPECT_EQ(value, 42u);
  EXPECT_TRUE(readRegistryDword("SOFTWARE\\T", "upper", value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  // Set to a known number to show that the three failed reads leave it alone. Nine digits are
  // refused although they would only amount to 1, and the eight bytes of "qword" do not fit into
  // four.
  value = 9;
  EXPECT_FALSE(readRegistryDword("SOFTWARE\\T", "tooLong", value));
  EXPECT_FALSE(readRegistryDword("SOFTWARE\\T", "notHex", value));
  EXPECT_FALSE(readRegistryDword("SOFTWARE\\T", "qword", value));
  EXPECT_EQ(value, 9u);
  EXPECT_TRUE(readRegistryDword("SOFTWARE\\T", "bytes", value));
  // Bytes 01,02 replace only the two low bytes, lowest first. The upper two come from the 9 set
  // above and are zero, which is why the whole value is 0x0201.
  EXPECT_EQ(value, 0x0201u);
  // The trailing backslash continues the list on the next line, where the terminating 00 stands.
  // The text comes back without the variable being expanded.
  EXPECT_EQ(readString("SOFTWARE\\T", "expand"), "%TEMP%");
  // Plain hex gives a binary value: it is there, as the number read above shows, but does not
  // count as text.
  EXPECT_EQ(readString("SOFTWARE\\T", "bytes"), "(none)");
  EXPECT_EQ(readString("SOFTWARE\\T", "unterminated"), "abc");
}

TEST_F(RegFileTest, LaterEntriesWinAndRemovalsCount) {
  write(
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n"
      "\"a\"=\"first\"\n"
      "\"gone\"=\"soon\"\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\T]\n"
      "\"a\"=\"other hive\"\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n"
      "\"a\"=\"in a deletion\"\n"
      "[hkey_local_machine\\software\\t\\]\n"
      "\"A\"=\"second\"\n"
      "\"gone\"=-\n");
  // The deletion drops the key with "first", and the section after it names the same key again
  // despite lower case and a closing backslash. "A" then sets the value that is read as "a"; the
  // one under HKEY_CURRENT_USER stays in its own hive.
  EXPECT_EQ(readString("SOFTWARE\\T", "a"), "second");
  EXPECT_EQ(readString("SOFTWARE\\T", "gone"), "(none)");
}

TEST_F(RegFileTest, BrokenLinesAreSkippedAndTheRestCounts) {
  write(
      "REGEDIT4\n"
      "\"outside\"=\"no key yet\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n"
      "\"open\"=\"never closed\n"
      "\"noEquals\" \"x\"\n"
      "garbage line\n"
      "\"badHex\"=hex:zz\n"
      "\"good\"=\"still read\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unclosed\n"
      "\"after\"=\"still in T\"\n");
  EXPECT_EQ(readString("SOFTWARE\\T", "open"), "(none)");
  // A bad digit drops the whole line; no empty value is stored in its place.
  EXPECT_EQ(readString("SOFTWARE\\T", "badHex"), "(none)");
  EXPECT_EQ(readString("SOFTWARE\\T", "good"), "still read");
  // A value ahead of the first section belongs to no key, so it does not appear under the hive's
  // root either.
  EXPECT_EQ(readString("", "outside"), "(none)");
  // A section line without its bracket names no key; values below it go nowhere.
  EXPECT_EQ(readString("SOFTWARE\\T", "after"), "(none)");
}

TEST_F(RegFileTest, MissingOrEmptyFileHasNoValues) {
  // SetUp makes only the folder, so this first read meets a file that does not exist; the second
  // meets one without even a header.
  EXPECT_EQ(readString(kInfo, "Local_Path"), "(none)");
  write("");
  EXPECT_EQ(readString(kInfo, "Local_Path"), "(none)");
}

TEST_F(RegFileTest, WrittenFileReadsBackEveryValue) {
  // The data are raw stored bytes, with explicit lengths so that zeros survive. The text form must
  // tell "abc" without a terminator from one that has it, carry a zero and line breaks inside a
  // string, and keep a key that has no values.
  std::vector<RegFileKey> keys = {
      {"SOFTWARE\\A",
       {{"text", 1, std::string("tab\there \"q\" back\\slash\r\n\0", 26)},
        {"", 1, std::string("\0", 1)},
        {"inner zero", 1, std::string("a\0b\0", 4)},
        {"unterminated", 1, "abc"},
        {"dword", 4, std::string("\x78\x56\x34\x12", 4)},
        {"binary", 3, std::string("\x00\xff", 2)},
        {"empty binary", 3, ""},
        {"expand", 2, std::string("%X%\0", 4)}}},
      {"SOFTWARE\\Empty", {}},
  };
  const std::vector<RegFileKey> back = parseRegFile(formatRegFile(keys));
  // A wrong count ends the test here, since the loops below index both lists in step. Comparing by
  // index also requires that keys and values keep their order.
  ASSERT_EQ(back.size(), keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    EXPECT_EQ(back[k].path, keys[k].path);
    ASSERT_EQ(back[k].values.size(), keys[k].values.size());
    for (std::size_t v = 0; v < keys[k].values.size(); ++v) {
      SCOPED_TRACE(keys[k].values[v].name);
      EXPECT_EQ(back[k].values[v].name, keys[k].values[v].name);
      EXPECT_EQ(back[k].values[v].type, keys[k].values[v].type);
      EXPECT_EQ(back[k].values[v].data, keys[k].values[v].data);
    }
  }
}

}  // namespace
