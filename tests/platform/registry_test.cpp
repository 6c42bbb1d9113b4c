// Registry reads through the library's own path, against the real registry
// (Wine's on Windows, the registry file on POSIX), written by the test
// support layer; the seam presents what neither can store on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/testing/test_platform.h"
#include "support/system_call_faults.h"

namespace {

using nox::platform::readRegistryDword;
using nox::platform::readRegistryString;
using nox::testing::RegistryRawValue;
using nox::testing::ScopedSystemCall;

// Checks the string and number reads for what they return, what they leave in the caller's buffer
// or variable, and which error code remains. The tests store a value through the support layer,
// often as raw bytes with a chosen type, and read it back with the library's functions. Buffers
// and variables are filled with a known pattern first, so untouched memory can be told from
// written memory. The last test replaces the system call instead and feeds the reads from the
// globals declared above it.
const char kKey[] = "SOFTWARE\\NoxTests\\platform_registry";
// No test writes this key and SetUp deletes it, so it stands for a key that does not exist.
const char kOtherKey[] = "SOFTWARE\\NoxTests\\platform_registry_missing";

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegQword = 11;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deleting first clears what a run that ended early may have left. The helper has to report
    // success for an absent key too, or the tests could not start on a clean registry.
    ASSERT_TRUE(nox::testing::deleteRegistryKey(kKey));
    ASSERT_TRUE(nox::testing::deleteRegistryKey(kOtherKey));
  }
  void TearDown() override { nox::testing::deleteRegistryKey(kKey); }
};

// A buffer that shows whether the layer wrote where it must not.
struct Guarded {
  char bytes[64];
  // The fill contains no zero byte, so a string comparison on the buffer only works if the read
  // itself wrote a terminator.
  Guarded() : bytes() { std::memset(bytes, 'X', sizeof bytes); }
};

struct StringCase {
  const char* what;
  std::uint32_t type;
  std::string stored;     // bytes as stored, terminator included where given
  std::uint32_t offered;  // buffer size handed to the read
  bool found;
  const char* text;  // expected text when found
};

TEST_F(RegistryTest, StringValuesFitOrAreRefused) {
  // The limit counts the terminator: "abc" takes 4 bytes and fits a buffer of 4, while "abcd"
  // takes 5 and is refused, not shortened. Both text types are accepted; a number or binary data
  // is refused even where it would fit.
  const StringCase cases[] = {
      {"REG_SZ with room to spare", kRegSz, std::string("C:\\nox\0", 7), 32, true, "C:\\nox"},
      {"REG_SZ exactly fits with terminator", kRegSz, std::string("abc\0", 4), 4, true, "abc"},
      {"REG_SZ one too long", kRegSz, std::string("abcd\0", 5), 4, false, ""},
      {"empty REG_SZ", kRegSz, std::string("\0", 1), 1, true, ""},
      {"REG_EXPAND_SZ taken unexpanded", kRegExpandSz, std::string("%TEMP%\\x\0", 9), 32, true,
       "%TEMP%\\x"},
      {"REG_DWORD is not a string", kRegDword, std::string("\x01\0\0\0", 4), 32, false, ""},
      {"REG_BINARY is not a string", kRegBinary, std::string("ab\0", 3), 32, false, ""},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round stores under the same name, so type and bytes of the previous case are replaced.
    ASSERT_TRUE(nox::testing::setRegistryRaw(kKey, "value", c.type, c.stored));
    Guarded buffer;
    EXPECT_EQ(readRegistryString(kKey, "value", buffer.bytes, c.offered), c.found);
    // Compared for refused reads as well: those must leave an empty string, not part of the value
    // or the old fill.
    EXPECT_STREQ(buffer.bytes, c.text);
    // Nothing past the offered size is touched.
    for (std::size_t i = c.offered; i < sizeof buffer.bytes; ++i) {
      ASSERT_EQ(buffer.bytes[i], 'X');
    }
  }
}

TEST_F(RegistryTest, NarrowTextKeepsItsBytesInTheAnsiCodePage) {
  // "C:\テスト" in Shift_JIS: double-byte characters under code page 932 (the
  // .ja run), single bytes under 1252; either way the same bytes come back,
  // and the size counts bytes, not characters.
  const std::string path = "C:\\\x83\x65\x83\x58\x83\x67";
  ASSERT_TRUE(nox::testing::setRegistryString(kKey, "Local_Path", path));
  Guarded buffer;
  // The path has 3 single bytes and 3 characters of 2 bytes, so 9 bytes and a terminator give 10.
  // A buffer of 10 is enough and one of 9 is refused, with no half character left behind.
  const auto exact = static_cast<std::uint32_t>(path.size() + 1);
  EXPECT_TRUE(readRegistryString(kKey, "Local_Path", buffer.bytes, exact));
  EXPECT_EQ(std::string(buffer.bytes), path);
  EXPECT_FALSE(readRegistryString(kKey, "Local_Path", buffer.bytes, exact - 1));
  EXPECT_STREQ(buffer.bytes, "");
}

TEST_F(RegistryTest, StoredStringWithoutTerminatorIsTerminatedHere) {
  // Three bytes are stored with no zero at the end, so the read has to supply the terminator
  // itself.
  ASSERT_TRUE(nox::testing::setRegistryRaw(kKey, "value", kRegSz, "abc"));
  Guarded buffer;
  EXPECT_TRUE(readRegistryString(kKey, "value", buffer.bytes, 8));
  EXPECT_STREQ(buffer.bytes, "abc");
  // Filled again because the successful read left a terminated "abc", which would blur what the
  // next read writes.
  std::memset(buffer.bytes, 'X', sizeof buffer.bytes);
  // The three stored bytes would fit, but not the terminator that has to be added, so the read is
  // refused. The byte just past the offered size must still hold its fill.
  EXPECT_FALSE(readRegistryString(kKey, "value", buffer.bytes, 3));
  EXPECT_STREQ(buffer.bytes, "");
  EXPECT_EQ(buffer.bytes[3], 'X');
}

// The registry's own codes, which the failed reads leave as the last error.
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kMoreData = 234;

TEST_F(RegistryTest, MissingKeyOrValueGivesEmptyText) {
  ASSERT_TRUE(nox::testing::setRegistryString(kKey, "present", "here"));
  Guarded buffer;
  EXPECT_FALSE(readRegistryString(kOtherKey, "present", buffer.bytes, 32));
  EXPECT_STREQ(buffer.bytes, "");
  // A missing key and a missing value leave the same code, so a caller cannot tell the two apart
  // by it.
  EXPECT_EQ(nox::platform::lastErrorCode(), kFileNotFound);
  std::memset(buffer.bytes, 'X', sizeof buffer.bytes);
  EXPECT_FALSE(readRegistryString(kKey, "absent", buffer.bytes, 32));
  EXPECT_STREQ(buffer.bytes, "");
  EXPECT_EQ(nox::platform::lastErrorCode(), kFileNotFound);
  // "here" needs 5 bytes with its terminator. This different code separates a value that is too
  // large for the buffer from one that is absent.
  EXPECT_FALSE(readRegistryString(kKey, "present", buffer.bytes, 4));
  EXPECT_EQ(nox::platform::lastErrorCode(), kMoreData);
  EXPECT_TRUE(readRegistryString(kKey, "present", buffer.bytes, 32));
  EXPECT_STREQ(buffer.bytes, "here");
}

TEST_F(RegistryTest, EveryReadSeesTheCurrentValue) {
  char buffer[32];
  ASSERT_TRUE(nox::testing::setRegistryString(kKey, "Local_Path", "C:\\first"));
  ASSERT_TRUE(readRegistryString(kKey, "Local_Path", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "C:\\first");
  // Changing and then deleting the value between reads would expose a read that kept an earlier
  // result.
  ASSERT_TRUE(nox::testing::setRegistryString(kKey, "Local_Path", "C:\\second"));
  ASSERT_TRUE(readRegistryString(kKey, "Local_Path", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "C:\\second");
  ASSERT_TRUE(nox::testing::deleteRegistryValue(kKey, "Local_Path"));
  EXPECT_FALSE(readRegistryString(kKey, "Local_Path", buffer, sizeof buffer));
}

TEST_F(RegistryTest, ValueNamesIgnoreCase) {
  ASSERT_TRUE(nox::testing::setRegistryDword(kKey, "Debug", 1));
  std::uint32_t value = 0;
  // Key path and value name are both spelled in another case than the one they were stored under.
  EXPECT_TRUE(readRegistryDword("software\\noxtests\\PLATFORM_REGISTRY", "debug", value));
  EXPECT_EQ(value, 1u);
}

struct DwordCase {
  const char* what;
  std::uint32_t type;
  std::string stored;
  bool found;
  std::uint32_t expected;  // starting from 0xAABBCCDD
};

TEST_F(RegistryTest, DwordReadsAnyValueOfUpToFourBytes) {
  // The stored bytes overwrite the variable from its lowest byte up and the rest keeps its old
  // content. From 0xAABBCCDD, the bytes 34 12 give 0xAABB1234, and the text "a" with its zero
  // gives 0xAABB0061. A caller that wants a plain number from a short value must therefore start
  // from zero.
  const DwordCase cases[] = {
      {"one byte covers the lowest byte only", kRegBinary, std::string("\x2A", 1), true,
       0xAABBCC2Au},
      {"two bytes cover the low half", kRegBinary, std::string("\x34\x12", 2), true, 0xAABB1234u},
      {"REG_DWORD of 1", kRegDword, std::string("\x01\0\0\0", 4), true, 1u},
      {"type is not looked at", kRegSz, std::string("a\0", 2), true, 0xAABB0061u},
      {"eight bytes do not fit", kRegQword, std::string("\x01\0\0\0\0\0\0\0", 8), false,
       0xAABBCCDDu},
  };
  for (const DwordCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(nox::testing::setRegistryRaw(kKey, "debug", c.type, c.stored));
    // Set anew in each round, because the expected results include bytes of this starting value.
    std::uint32_t value = 0xAABBCCDDu;
    EXPECT_EQ(readRegistryDword(kKey, "debug", value), c.found);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(RegistryTest, MissingDwordLeavesValueAlone) {
  std::uint32_t value = 77;
  EXPECT_FALSE(readRegistryDword(kOtherKey, "debug", value));
  // The key exists from here on, so the second read fails for the missing value and not for a
  // missing key.
  ASSERT_TRUE(nox::testing::setRegistryString(kKey, "other", "x"));
  EXPECT_FALSE(readRegistryDword(kKey, "debug", value));
  EXPECT_EQ(value, 77u);
}

// What the seam presents for the value being read.
RegistryRawValue presented{};
// These are globals because the replacement is handed over as a plain function pointer, which
// cannot carry state of its own. The test sets them before a read and looks at the recorded names
// afterwards.
bool presentedExists = true;
std::string seenKey;
std::string seenValue;

bool presentValue(const char* keyPath, const char* valueName, void* data, std::uint32_t& size,
                  std::uint32_t& type) {
  seenKey = keyPath;
  seenValue = valueName;
  // For an absent value the && stops before the helper is called, so size and type stay as the
  // caller set them.
  return presentedExists && nox::testing::presentRegistryValue(presented, data, size, type);
}

TEST_F(RegistryTest, SeamPresentsValuesTheRegistryCannotHold) {
  // The replacement holds until this object goes out of scope, so the following tests reach the
  // real registry again.
  ScopedSystemCall<&nox::platform::SystemCalls::queryRegistryValue> seam(&presentValue);
  const char unterminated[] = {'a', 'b', 'c'};
  // The text has 38 characters, so the 40 bytes end in two zeros. It is properly terminated, and
  // only its size against the 16 bytes offered can cause the refusal.
  const char oversize[40] = "a long text that is terminated in time";
  struct SeamCase {
    const char* what;
    RegistryRawValue raw;
    bool exists;
    std::uint32_t offered;
    bool found;
    const char* text;
  };
  const SeamCase cases[] = {
      {"unterminated, room for the terminator", {kRegSz, unterminated, 3}, true, 4, true, "abc"},
      {"unterminated, no room for it", {kRegSz, unterminated, 3}, true, 3, false, ""},
      {"unterminated REG_EXPAND_SZ", {kRegExpandSz, unterminated, 3}, true, 8, true, "abc"},
      {"larger than the buffer", {kRegSz, oversize, sizeof oversize}, true, 16, false, ""},
      {"wrong type", {kRegDword, unterminated, 3}, true, 8, false, ""},
      {"no such value", {kRegSz, unterminated, 3}, false, 8, false, ""},
  };
  for (const SeamCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both globals must be set before the read, which calls presentValue. The raw value only
    // points to its bytes, so the arrays above have to outlive the loop.
    presented = c.raw;
    presentedExists = c.exists;
    Guarded buffer;
    EXPECT_EQ(readRegistryString("SOFTWARE\\Seam", "Local_Path", buffer.bytes, c.offered), c.found);
    EXPECT_STREQ(buffer.bytes, c.text);
    for (std::size_t i = c.offered; i < sizeof buffer.bytes; ++i) {
      ASSERT_EQ(buffer.bytes[i], 'X');
    }
  }
  // The names recorded in the last round show that the read passes key and value name on
  // unchanged.
  EXPECT_EQ(seenKey, "SOFTWARE\\Seam");
  EXPECT_EQ(seenValue, "Local_Path");

  // In memory this is one eight-byte number 1. Offered as eight bytes it is refused and the 5
  // stays, although the upper half is zero; the same memory offered as four bytes is read as 1.
  const std::uint32_t eight[2] = {1, 0};
  presented = {kRegQword, eight, sizeof eight};
  presentedExists = true;
  std::uint32_t value = 5;
  EXPECT_FALSE(readRegistryDword("SOFTWARE\\Seam", "debug", value));
  EXPECT_EQ(value, 5u);
  presented = {kRegDword, eight, 4};
  EXPECT_TRUE(readRegistryDword("SOFTWARE\\Seam", "debug", value));
  EXPECT_EQ(value, 1u);
}

}  // namespace
