// fetch_helpers_test.cpp - the install-folder lookup against the real
// registry (Wine's, or the POSIX registry file), path joining and trimming,
// and the result mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/fetch_helpers.h"
#include "platform/testing/test_platform.h"
#include "support/system_call_faults.h"

namespace nox {
namespace {

using testing::deleteRegistryValue;
using testing::setRegistryDword;
using testing::setRegistryRaw;
using testing::setRegistryString;

// The cut works in place from the end and stops at the first other character, so "a\b\" loses its
// last backslash but keeps the inner one. A text made only of that character becomes empty.
TEST(TrimTrailingChar, CutsOnlyTheFinalRun) {
  struct Case {
    const char* text;
    char c;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\nox\\\\\\", '\\', "C:\\nox"},
      {"C:\\nox", '\\', "C:\\nox"},
      {"\\\\\\", '\\', ""},
      {"", '\\', ""},
      {"a\\b\\", '\\', "a\\b"},
      {"xyy", 'y', "x"},
  };
  for (const Case& c : cases) {
    // The copy is needed because the literals cannot be written to. strcpy does not check the
    // length, so a new case must fit in 32 bytes.
    char buffer[32];
    std::strcpy(buffer, c.text);
    trimTrailingChar(buffer, c.c);
    EXPECT_STREQ(buffer, c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(JoinPath, JoinsWithExactlyOneBackslash) {
  struct Case {
    const char* folder;
    const char* name;
    int result;
    const char* out;  // what `out` holds afterwards ("untouched" marker kept)
  };
  // There are two kinds of refusal. An argument that is empty from the start leaves `out` as it
  // was. One that becomes empty only by trimming is refused after writing has begun, so `out` then
  // holds "" or the trimmed folder "C:\nox".
  const Case cases[] = {
      {"C:\\nox\\Web\\service\\", "webfetch.dll", 1, "C:\\nox\\Web\\service\\webfetch.dll"},
      {"C:\\nox", "webfetch.dll", 1, "C:\\nox\\webfetch.dll"},
      {"C:\\nox\\\\\\", "\\\\webfetch.dll", 1, "C:\\nox\\webfetch.dll"},
      {"\\\\\\", "webfetch.dll", 0, ""},
      {"C:\\nox\\", "\\\\\\", 0, "C:\\nox"},
      {"", "webfetch.dll", 0, "untouched"},
      {"C:\\nox", "", 0, "untouched"},
  };
  for (const Case& c : cases) {
    char out[260];
    std::strcpy(out, "untouched");
    EXPECT_EQ(joinPath(out, c.folder, c.name), c.result) << c.folder << " + " << c.name;
    EXPECT_STREQ(out, c.out) << c.folder << " + " << c.name;
  }
}

TEST(JoinPath, RefusesWhatDoesNotFitInAPathBuffer) {
  // 259 characters fill a 260-character buffer with the terminator.
  const std::string name = "webfetch.dll";
  // 246 characters here, one backslash and the 12 of the name make 259.
  const std::string fitting(259 - 1 - name.size(), 'f');
  // The 16 bytes behind the path buffer take a write that goes too far, so that it shows as a
  // changed 'Z' instead of damaging other memory.
  char out[260 + 16];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(joinPath(out, fitting.c_str(), name.c_str()), 1);
  EXPECT_EQ(std::strlen(out), 259u);

  // 247 + 1 + 12 is 260 characters, which would need 261 bytes with the terminator.
  const std::string tooLong(259 - name.size(), 'f');  // one character too many
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(joinPath(out, tooLong.c_str(), name.c_str()), 0);
  EXPECT_EQ(out[260], 'Z') << "wrote past the path buffer";

  // Here the name alone exceeds the buffer although the folder is short, so a check of the
  // folder's length would not be enough.
  const std::string longName(300, 'n');
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(joinPath(out, "C:\\nox", longName.c_str()), 0);
  EXPECT_EQ(out[260], 'Z');
}

TEST(MapFetchResult, EveryReturnOfGetHasItsResult) {
  // What a caller of httpAccess gets for each value that "Get" returns.
  struct Row {
    int returned;
    int result;
  };
  // Neighbours of the listed codes, such as 199, 201, 499, 505 and -15, show that codes are
  // matched one by one and not by range. 200 has no row: fetch_test.cpp covers it, where the
  // result also depends on whether the response file can be read.
  const Row rows[] = {
      {400, -12},
      {407, -10},
      {500, -6},
      {501, -6},
      {502, -6},
      {503, -6},
      {504, -6},
      {-1, -21},
      {-2, -21},
      {-3, -3},
      {-4, -4},
      {-5, -4},
      {-6, -5},
      {-7, -6},
      {-8, -22},
      {-9, -10},
      {-10, -7},
      {-11, -10},
      {-12, -11},
      {-13, -8},
      {-14, -23},
      // Anything else.
      {401, -11},
      {404, -11},
      {505, -11},
      {0, -11},
      {1, -11},
      {199, -11},
      {201, -11},
      {499, -11},
      {-15, -11},
      {-1000, -11},
      {2147483647, -11},
      {-2147483647 - 1, -11},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(mapFetchResult(row.returned), row.result) << "Get returned " << row.returned;
  }
}

class GetInstallFolder : public ::testing::Test {
 protected:
  // The value lies in a registry that outlives the test, so it is removed here, also after a
  // failed assertion, and the next test does not find it.
  void TearDown() override { deleteRegistryValue(kInformationKey, kLocalPathValue); }

  // Runs getInstallFolder on a buffer of `size` bytes inside a larger one, so
  // that a write past `size` shows.
  int read(int size, std::string& text) {
    std::memset(buffer_, 'Z', sizeof buffer_);
    const int result = getInstallFolder(buffer_, size);
    // Looks only at the first byte behind the part that was handed over, so `size` must stay below
    // 600. Each call overwrites the flag; check it before the next read.
    overrun_ = buffer_[size] != 'Z';
    // After a refusal the buffer may hold no terminator, so it is turned into a string only when
    // the result is 1.
    text = result == 1 ? std::string(buffer_) : std::string();
    return result;
  }

  char buffer_[600];
  bool overrun_ = false;
};

TEST_F(GetInstallFolder, EndsInExactlyOneBackslash) {
  struct Case {
    const char* stored;
    const char* folder;
  };
  // An empty value, or one of backslashes only, still counts as read and gives a lone "\".
  // Refusing such a folder is left to httpAccess, which answers -20 (see fetch_failure_test.cpp).
  const Case cases[] = {
      {"C:\\Program Files\\Velkarnest", "C:\\Program Files\\Velkarnest\\"},
      {"C:\\Program Files\\Velkarnest\\", "C:\\Program Files\\Velkarnest\\"},
      {"C:\\Program Files\\Velkarnest\\\\\\\\", "C:\\Program Files\\Velkarnest\\"},
      {"", "\\"},
      {"\\\\", "\\"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(setRegistryString(kInformationKey, kLocalPathValue, c.stored));
    std::string folder;
    EXPECT_EQ(read(260, folder), 1) << c.stored;
    EXPECT_EQ(folder, c.folder);
    EXPECT_FALSE(overrun_);
  }
}

TEST_F(GetInstallFolder, UnreadableValues) {
  deleteRegistryValue(kInformationKey, kLocalPathValue);
  std::string folder;
  EXPECT_EQ(read(260, folder), 0) << "missing value";

  // Stored low byte first, the number is the bytes 43 3A 5C 00, a properly terminated text. Only
  // the value's type tells it from a folder.
  ASSERT_TRUE(setRegistryDword(kInformationKey, kLocalPathValue, 0x5C3A43));  // "C:\" as bytes
  EXPECT_EQ(read(260, folder), 0) << "a DWORD is no folder";

  ASSERT_TRUE(setRegistryRaw(kInformationKey, kLocalPathValue, 3, std::string("C:\\nox\0", 7)));
  EXPECT_EQ(read(260, folder), 0) << "REG_BINARY is no folder";

  // 260 characters do not fit in 260 bytes with the terminator.
  ASSERT_TRUE(setRegistryString(kInformationKey, kLocalPathValue, std::string(260, 'p')));
  EXPECT_EQ(read(260, folder), 0);
  EXPECT_FALSE(overrun_);
}

TEST_F(GetInstallFolder, AFullBufferGetsNoBackslash) {
  // 259 characters and the terminator fill all 260 bytes. The call still succeeds, so its caller
  // cannot rely on a final backslash.
  ASSERT_TRUE(setRegistryString(kInformationKey, kLocalPathValue, std::string(259, 'p')));
  std::string folder;
  EXPECT_EQ(read(260, folder), 1);
  EXPECT_EQ(folder, std::string(259, 'p'));
  EXPECT_FALSE(overrun_);

  // The longest value that still gets its backslash: 258 + 1 + the terminator is 260.
  ASSERT_TRUE(setRegistryString(kInformationKey, kLocalPathValue, std::string(258, 'p')));
  EXPECT_EQ(read(260, folder), 1);
  EXPECT_EQ(folder, std::string(258, 'p') + "\\");
}

// A registry string stored without its terminator, which the real registry
// accepts but no test can make it hand out on demand.
const char kUnterminated[] = {'C', ':', '\\', 'n', 'o', 'x', '\\', '\\'};
// The replaced system call is a plain function without state of its own, so the test passes the
// bytes and their count through these two variables. They must be set before the read.
const char* g_rawBytes = nullptr;
std::uint32_t g_rawSize = 0;

bool unterminatedLocalPath(const char* keyPath, const char* valueName, void* data,
                           std::uint32_t& size, std::uint32_t& type) {
  if (std::strcmp(keyPath, kInformationKey) != 0 || std::strcmp(valueName, kLocalPathValue) != 0) {
    return false;
  }
  // The size counts only the stored bytes and no terminator, so the reader must not look for one
  // behind them.
  const testing::RegistryRawValue raw{1, g_rawBytes, g_rawSize};  // REG_SZ
  return testing::presentRegistryValue(raw, data, size, type);
}

TEST_F(GetInstallFolder, UnterminatedStringIsReadWithinItsBytes) {
  testing::ScopedSystemCall<&platform::SystemCalls::queryRegistryValue> seam(
      &unterminatedLocalPath);
  g_rawBytes = kUnterminated;
  g_rawSize = sizeof kUnterminated;
  std::string folder;
  EXPECT_EQ(read(260, folder), 1);
  // Of the 8 stored bytes the last two are backslashes; they are cut to one, and the terminator
  // comes from the reader.
  EXPECT_EQ(folder, "C:\\nox\\");

  // Unterminated and as long as the buffer: no room for a terminator.
  static char full[260];
  std::memset(full, 'p', sizeof full);
  g_rawBytes = full;
  g_rawSize = sizeof full;
  EXPECT_EQ(read(260, folder), 0);
  EXPECT_FALSE(overrun_);
}

}  // namespace
}  // namespace nox
