// Folders and files on the real file system, with paths in the library's
// path form (backslashes, mapped on POSIX).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/testing/test_platform.h"

namespace {

using namespace nox::platform;

// Drives folder creation, temp files, copying, deletion and opening against a real directory. The
// fixture makes a fresh folder for each test, at() builds paths below it, and the library call
// under test works on those paths. Outcomes are then checked through the test helpers that list
// folders and read bytes, so a wrong result does not hide behind the function that made it. Where
// an error code matters, it is read straight after the failing call, before another call can
// replace it.
constexpr std::uint32_t kErrorFileNotFound = 2;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = nox::testing::makeTestFolder("files");
    ASSERT_FALSE(folder_.empty());
  }
  // GoogleTest also runs this after a failed or skipped test, so a test that returns early leaves
  // its files to this step.
  void TearDown() override { nox::testing::removeFolderTree(folder_); }
  // A path below the test folder, joined with backslashes as the library
  // joins them.
  std::string at(const std::string& name) const { return folder_ + "\\" + name; }

  std::string folder_;
};

TEST_F(FilesTest, CreateFolderIsIdempotentAndMakesOneLevel) {
  const std::string temp = at("Temp");
  EXPECT_TRUE(createFolder(temp.c_str()));
  EXPECT_TRUE(createFolder(temp.c_str()));
  // A trailing backslash names the same folder; the listing below shows that the three calls left
  // one entry.
  EXPECT_TRUE(createFolder((temp + "\\").c_str()));
  EXPECT_EQ(nox::testing::listFolder(folder_), std::vector<std::string>{"Temp"});
  // Only the last level is made.
  EXPECT_FALSE(createFolder(at("missing\\child").c_str()));
  // A file of that name is not a folder.
  ASSERT_TRUE(nox::testing::writeFileBytes(at("plain"), "x"));
  EXPECT_FALSE(createFolder(at("plain").c_str()));
}

// The prefix, one to four hex digits, ".tmp" (Wine writes the number
// without leading zeros).
bool isTempName(const std::string& name, const std::string& prefix) {
  // ".tmp" takes four characters and the number one to four, so the length must lie between prefix
  // + 5 and prefix + 8: for "htp", from "htp1.tmp" (8) to "htp00FF.tmp" (11). This check comes
  // first because the subtraction of 4 below would wrap on a shorter name.
  if (name.size() < prefix.size() + 5 || name.size() > prefix.size() + 8 ||
      name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  const std::size_t digitsEnd = name.size() - 4;
  for (std::size_t i = prefix.size(); i < digitsEnd; ++i) {
    // The cast is needed because isxdigit is undefined for negative values, which a plain char
    // above 0x7F can have.
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  // The extension may come in either case, while the prefix above must match exactly.
  return nox::platform::sameIgnoringAsciiCase(std::string_view(name).substr(digitsEnd), ".tmp");
}

TEST_F(FilesTest, TempFilesAreNewEmptyAndUnique) {
  const std::string temp = at("Temp\\");
  ASSERT_TRUE(createFolder(temp.c_str()));
  // The files stay in place during the loop, so each call has to find a name not yet taken. A
  // repeated name would collapse in the set and leave fewer than 40.
  std::set<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    char path[kMaxPath];
    ASSERT_TRUE(createTempFile(temp.c_str(), "htp", path));
    const std::string made = path;
    // This check is fatal because substr below throws when the path is shorter than the folder.
    ASSERT_EQ(made.compare(0, temp.size(), temp), 0) << made;
    EXPECT_TRUE(isTempName(made.substr(temp.size()), "htp")) << made;
    EXPECT_TRUE(fileExists(path));
    EXPECT_EQ(nox::testing::readFileBytes(made), "");
    paths.insert(made);
  }
  EXPECT_EQ(paths.size(), 40u);
  // The folder listing must agree with the set: 40 names returned and no extra files left behind
  // while searching for a free one.
  EXPECT_EQ(nox::testing::listFolder(temp).size(), 40u);
}

TEST_F(FilesTest, TempFileNamingTakesThreePrefixCharactersAndAddsASeparator) {
  char path[kMaxPath];
  // The folder is handed over without its closing backslash, and of "abcdef" only "abc" may reach
  // the name.
  ASSERT_TRUE(createTempFile(folder_.c_str(), "abcdef", path));
  const std::string made = path;
  ASSERT_EQ(made.compare(0, folder_.size() + 1, folder_ + "\\"), 0) << made;
  EXPECT_TRUE(isTempName(made.substr(folder_.size() + 1), "abc")) << made;
}

TEST_F(FilesTest, TempFileFailsWithoutFolderOrRoom) {
  // The old text makes visible that a failed call empties the buffer instead of leaving it as it
  // was.
  char path[kMaxPath] = "junk";
  EXPECT_FALSE(createTempFile(at("missing\\").c_str(), "htp", path));
  EXPECT_STREQ(path, "");
}

TEST_F(FilesTest, TempFolderMayTakeUpToFourteenLessThanMaxPath) {
  // The longest folder still leaves room for "\htpXXXX.tmp" and the
  // terminator; one character more is refused before anything is written.
  const std::string longest =
      folder_ + "\\" + std::string(kMaxTempFolder - folder_.size() - 1, 'f');
  ASSERT_EQ(longest.size(), kMaxTempFolder);
  ASSERT_TRUE(createFolder(longest.c_str()));
  // The 64 spare bytes keep a path that is too long inside the array, where the strlen check can
  // see it. The fill holds no zero byte, so the terminator has to come from createTempFile.
  char path[kMaxPath + 64];
  std::memset(path, 'X', sizeof path);
  ASSERT_TRUE(createTempFile(longest.c_str(), "htp", path));
  EXPECT_LT(std::strlen(path), kMaxPath);
  EXPECT_TRUE(fileExists(path));

  const std::string tooLong = longest + "g";
  // The folder that is one character too long really exists, so the refusal below can only come
  // from its length.
  ASSERT_TRUE(createFolder(tooLong.c_str()));
  std::memset(path, 'X', sizeof path);
  EXPECT_FALSE(createTempFile(tooLong.c_str(), "htp", path));
  EXPECT_STREQ(path, "");
  EXPECT_TRUE(nox::testing::listFolder(tooLong).empty());
}

TEST_F(FilesTest, TempFileFailsAtOnceInAFolderThatRefusesFiles) {
  const std::string locked = at("locked");
  ASSERT_TRUE(createFolder(locked.c_str()));
  // The helper returns false where the system does not enforce the restriction; the test has
  // nothing to show there and is skipped.
  if (!nox::testing::makeFolderReadOnly(locked, true)) {
    GTEST_SKIP() << "this system lets the process write into read-only folders";
  }
  char path[kMaxPath] = "junk";
  EXPECT_FALSE(createTempFile(locked.c_str(), "htp", path));
  EXPECT_STREQ(path, "");
  // The checks above are EXPECT and not ASSERT, so a failure still reaches this line and the
  // folder is writable again before TearDown removes it.
  EXPECT_TRUE(nox::testing::makeFolderReadOnly(locked, false));
}

TEST_F(FilesTest, CopyReplacesTheWholeTarget) {
  const std::string from = at("response.tmp");
  const std::string to = at("response.tmp.log");
  // The explicit length of 18 keeps the zero byte in the middle: 10 bytes up to the line break,
  // the zero, "binary" and 0xFF. A copy that stopped at the zero or translated line ends would
  // differ.
  const std::string bytes("line one\r\n\0binary\xff", 18);
  ASSERT_TRUE(nox::testing::writeFileBytes(from, bytes));
  // The old target is far longer than the 18 new bytes, so a copy that did not cut it first would
  // leave a tail of 'o'.
  ASSERT_TRUE(nox::testing::writeFileBytes(to, std::string(5000, 'o')));
  EXPECT_TRUE(copyFileReplacing(from.c_str(), to.c_str()));
  EXPECT_EQ(nox::testing::readFileBytes(to), bytes);
  EXPECT_EQ(nox::testing::readFileBytes(from), bytes);

  // A missing source must be noticed before the target is emptied; the last check finds the
  // earlier copy still whole.
  EXPECT_FALSE(copyFileReplacing(at("absent").c_str(), to.c_str()));
  EXPECT_EQ(lastErrorCode(), kErrorFileNotFound);
  EXPECT_EQ(nox::testing::readFileBytes(to), bytes);
}

TEST_F(FilesTest, CopyOntoItselfIsRefusedAndKeepsTheFile) {
  const std::string file = at("response.tmp");
  const std::string bytes = "the only copy";
  ASSERT_TRUE(nox::testing::writeFileBytes(file, bytes));
  // The same path, and another spelling of it.
  for (const std::string& to : {file, folder_ + "\\.\\response.tmp"}) {
    SCOPED_TRACE(to);
    // Opening the target for writing would empty the source here. Comparing the two path texts
    // would catch the first round but not the second, where "\.\" spells the same file
    // differently.
    EXPECT_FALSE(copyFileReplacing(file.c_str(), to.c_str()));
    EXPECT_EQ(nox::testing::readFileBytes(file), bytes);
  }
}

TEST_F(FilesTest, DeleteAndExistence) {
  const std::string file = at("gone.tmp");
  ASSERT_TRUE(nox::testing::writeFileBytes(file, "x"));
  EXPECT_TRUE(fileExists(file.c_str()));
  EXPECT_TRUE(deleteFile(file.c_str()));
  EXPECT_FALSE(fileExists(file.c_str()));
  EXPECT_FALSE(deleteFile(file.c_str()));
  EXPECT_EQ(lastErrorCode(), kErrorFileNotFound);
  // A folder is not a file.
  EXPECT_FALSE(fileExists(folder_.c_str()));
}

TEST_F(FilesTest, NonAsciiFolderNamesInTheAnsiCodePage) {
  // An install folder named "テスト" in Shift_JIS (double-byte characters in
  // the .ja run under code page 932).
  const std::string install = at("\x83\x65\x83\x58\x83\x67");
  ASSERT_TRUE(createFolder(install.c_str()));
  const std::string temp = install + "\\Temp\\";
  ASSERT_TRUE(createFolder(temp.c_str()));
  char path[kMaxPath];
  ASSERT_TRUE(createTempFile(temp.c_str(), "htp", path));
  EXPECT_EQ(std::string(path).compare(0, temp.size(), temp), 0);
  ASSERT_TRUE(nox::testing::writeFileBytes(path, "body"));
  const std::string copy = std::string(path) + ".log";
  EXPECT_TRUE(copyFileReplacing(path, copy.c_str()));
  EXPECT_EQ(nox::testing::readFileBytes(copy), "body");
  EXPECT_TRUE(deleteFile(path));
  // The temp file is deleted, so the one entry left is its ".log" copy.
  EXPECT_EQ(nox::testing::listFolder(temp).size(), 1u);
}

TEST_F(FilesTest, OpenFileTakesBackslashPaths) {
  ASSERT_TRUE(createFolder(at("Web").c_str()));
  ASSERT_TRUE(createFolder(at("Web\\service").c_str()));
  const std::string path = at("Web\\service\\data.bin");
  std::FILE* out = openFile(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("abc", out);
  std::fclose(out);
  // The listing proves that the backslashes were taken as folder separators: the file sits in the
  // inner folder under its bare name.
  EXPECT_EQ(nox::testing::listFolder(at("Web\\service")), std::vector<std::string>{"data.bin"});
  std::FILE* in = openFile(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // Three bytes are read into eight zeroed ones, so the text is terminated for the comparison
  // below.
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, in), 3u);
  std::fclose(in);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(openFile(at("Web\\none").c_str(), "rb"), nullptr);
}

}  // namespace
