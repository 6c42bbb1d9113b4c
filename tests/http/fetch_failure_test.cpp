// fetch_failure_test.cpp - nox::httpAccess when the installation is not as it
// should be: no webfetch.dll, one without "Get", no install folder, odd
// "Local_Path" values, a Temp folder that cannot be made. Every such call
// leaves no response file and no library loaded behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http/fetch_helpers.h"
#include "http/fetch_log.h"
#include "platform/files.h"
#include "platform/testing/library_probe.h"
#include "platform/testing/test_platform.h"
#include "support/fetch_fixture.h"
#include "support/log_capture/log_capture.h"
#include "support/system_call_faults.h"

namespace nox {
namespace {

using testing::FetchArguments;
using testing::FetchOutcome;
using testing::InstallFolder;
using testing::LogRecord;

// The log server stands for the whole program: a delivery that fails would
// close the log client's gate for the following calls.
testing::LogCapture* g_log = nullptr;

class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_log = new testing::LogCapture(); }
  void TearDown() override { delete g_log; }
};
const ::testing::Environment* const kLogEnvironment =
    ::testing::AddGlobalTestEnvironment(new LogEnvironment);

class FetchFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_log->listening()) << g_log->error();
    testing::clearDebugSwitch();
    g_log->drain();
  }
  void TearDown() override { testing::clearDebugSwitch(); }

  static bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(FetchFailureTest, NoLibrary) {
  InstallFolder install("http-nolib", "");
  testing::setDebugSwitch(1);  // no call of Get, so no copy either
  const FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -20);
  EXPECT_TRUE(outcome.responseNull);
  EXPECT_TRUE(install.tempEntries().empty());

  const std::vector<LogRecord> records = g_log->waitForLine(kFetchLogLoadFailed);
  ASSERT_EQ(records.size(), 1u);
  // ERROR_MOD_NOT_FOUND, then the path that was tried.
  EXPECT_TRUE(endsWith(records[0].message, "]126 - " + install.libraryPath()))
      << records[0].message;
  EXPECT_EQ(records[0].level, 6);
  EXPECT_EQ(records[0].source, ".\\cgi_HTTPAccess");
  EXPECT_TRUE(g_log->waitForLine(kFetchLogReturned, 1, 200).empty());
}

TEST_F(FetchFailureTest, LibraryWithoutGet) {
  InstallFolder install("http-noget", testing::kDoubleWithoutGet);
  const FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -20);
  EXPECT_TRUE(outcome.responseNull);
  EXPECT_TRUE(install.tempEntries().empty());
  EXPECT_FALSE(testing::isLibraryLoaded(install.libraryPath())) << "left loaded";

  const std::vector<LogRecord> records = g_log->waitForLine(kFetchLogNoExport);
  ASSERT_EQ(records.size(), 1u);
  // ERROR_PROC_NOT_FOUND, the module handle in hex, the path.
  const std::string& message = records[0].message;
  const std::string head = "]127 - 0x";
  const std::size_t at = message.find(head);
  ASSERT_NE(at, std::string::npos) << message;
  const std::string handle = message.substr(at + head.size(), 8);
  EXPECT_EQ(handle.find_first_not_of("0123456789ABCDEF"), std::string::npos) << message;
  EXPECT_EQ(message.substr(at + head.size() + 8), " - " + install.libraryPath());
}

TEST_F(FetchFailureTest, NoInstallFolder) {
  InstallFolder install("http-nofolder", testing::kRecordingDouble);
  testing::deleteRegistryValue(kInformationKey, kLocalPathValue);
  FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -20);
  EXPECT_TRUE(outcome.responseNull);

  testing::setRegistryDword(kInformationKey, kLocalPathValue, 1);
  outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -20) << "a DWORD is no folder";

  // An empty value would put the library at the root of the current drive.
  for (const char* text : {"", "\\\\"}) {
    install.registerFolderAs(text);
    outcome = testing::fetch(FetchArguments());
    EXPECT_EQ(outcome.result, -20) << "Local_Path \"" << text << "\"";
  }

  testing::deleteRegistryKey(kInformationKey);
  outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -20) << "no key";

  // Nothing was loaded and nothing logged: the fetch stopped before it.
  EXPECT_TRUE(g_log->waitForLine(kFetchLogLoadFailed, 1, 200).empty());
  EXPECT_TRUE(g_log->take().empty());
}

TEST_F(FetchFailureTest, FolderTooLongForThePathsBuiltOnIt) {
  InstallFolder install("http-long", testing::kRecordingDouble);
  // Long enough that "\Web\service\" does not fit in 260 characters, short
  // enough that "\Temp\" would: the fetch must stop before it makes Temp.
  const std::string deep =
      install.folder() + "\\" + std::string(250 - install.folder().size() - 1, 'd');
  ASSERT_EQ(deep.size(), 250u);
  ASSERT_TRUE(platform::createFolder(deep.c_str()));
  install.registerFolderAs(deep);
  const FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -20);
  EXPECT_TRUE(testing::listFolder(deep).empty()) << "nothing may be created";
}

TEST_F(FetchFailureTest, SeveralTrailingBackslashes) {
  InstallFolder install("http-backslashes", testing::kRecordingDouble);
  testing::HeldDouble held(install.libraryPath());
  ASSERT_TRUE(held.ready());
  install.registerFolderAs(install.folder() + "\\\\\\\\");
  held.script(200, "fine");
  const FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.response, "fine");
  WebfetchDoubleCall call;
  ASSERT_TRUE(held.lastCall(call));
  const std::string prefix = install.folder() + "\\Temp\\htp";
  EXPECT_EQ(std::string(call.outFile).compare(0, prefix.size(), prefix), 0) << call.outFile;
  EXPECT_TRUE(install.tempEntries().empty());
}

// "Local_Path" as stored without a terminator, which only the seam can show.
std::string g_rawFolder;
std::uint32_t g_rawSize = 0;
bool unterminatedFolder(const char* keyPath, const char* valueName, void* data, std::uint32_t& size,
                        std::uint32_t& type) {
  if (std::strcmp(keyPath, kInformationKey) != 0 || std::strcmp(valueName, kLocalPathValue) != 0) {
    return false;
  }
  const testing::RegistryRawValue raw{1, g_rawFolder.data(), g_rawSize};  // REG_SZ
  return testing::presentRegistryValue(raw, data, size, type);
}

TEST_F(FetchFailureTest, UnterminatedRegistryString) {
  InstallFolder install("http-unterminated", testing::kRecordingDouble);
  testing::HeldDouble held(install.libraryPath());
  ASSERT_TRUE(held.ready());
  held.script(200, "read within its bytes");
  // The value's bytes are followed in memory by more text, as a stored string
  // without terminator is followed by whatever lies behind it.
  g_rawFolder = install.folder() + "GARBAGE";
  g_rawSize = static_cast<std::uint32_t>(install.folder().size());
  FetchOutcome outcome;
  {
    testing::ScopedSystemCall<&platform::SystemCalls::queryRegistryValue> seam(&unterminatedFolder);
    outcome = testing::fetch(FetchArguments());
  }
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.response, "read within its bytes");
  EXPECT_TRUE(install.tempEntries().empty());

  // As long as the whole buffer: no room left for the terminator.
  g_rawFolder.assign(260, 'p');
  g_rawSize = 260;
  {
    testing::ScopedSystemCall<&platform::SystemCalls::queryRegistryValue> seam(&unterminatedFolder);
    outcome = testing::fetch(FetchArguments());
  }
  EXPECT_EQ(outcome.result, -20);
}

// A read of the response file that ends before the file's length, as a
// failing disk or a file cut by another process gives it.
std::size_t shortRead(std::FILE* file, void* buffer, std::size_t size) {
  return platform::systemCallDefaults.readFile(file, buffer, size > 0 ? size - 1 : 0);
}

TEST_F(FetchFailureTest, ShortReadOfTheResponseIsNoResponse) {
  InstallFolder install("http-short-read", testing::kRecordingDouble);
  testing::HeldDouble held(install.libraryPath());
  ASSERT_TRUE(held.ready());
  struct Case {
    const char* body;
    int result;
  };
  // An empty file is read whole by a read of nothing.
  const Case cases[] = {{"cut one byte short", -21}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    held.script(200, c.body);
    FetchOutcome outcome;
    {
      const testing::ScopedSystemCall<&platform::SystemCalls::readFile> cut(&shortRead);
      outcome = testing::fetch(FetchArguments());
    }
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.responseNull, c.result != 1);
    EXPECT_TRUE(install.tempEntries().empty());
  }
}

TEST_F(FetchFailureTest, TempFolderCannotBeMade) {
  InstallFolder install("http-notemp", testing::kRecordingDouble);
  testing::HeldDouble held(install.libraryPath());
  ASSERT_TRUE(held.ready());
  // A file where the Temp folder belongs: the folder cannot be made and no
  // file can be created in it, whoever runs the test.
  ASSERT_TRUE(testing::writeFileBytes(install.tempFolder(), "not a folder"));
  const FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -21);
  EXPECT_TRUE(outcome.responseNull);
  EXPECT_EQ(held.calls(), 0) << "Get must not be called without a response file";
  EXPECT_TRUE(g_log->waitForLine(kFetchLogReturned, 1, 200).empty());
}

// Counts and fails allocations on the library's heap, as in the main suite.
int g_allocations = 0;
void* failFirstAllocation(std::size_t) {
  ++g_allocations;
  return nullptr;
}

TEST_F(FetchFailureTest, NoMemoryForTheUrlUnloadsTheLibrary) {
  InstallFolder install("http-nourl", testing::kRecordingDouble);
  g_allocations = 0;
  FetchOutcome outcome;
  {
    testing::ScopedSystemCall<&platform::SystemCalls::heapAllocate> seam(&failFirstAllocation);
    outcome = testing::fetch(FetchArguments());
  }
  EXPECT_EQ(outcome.result, -2);
  EXPECT_TRUE(outcome.responseNull);
  EXPECT_EQ(g_allocations, 1);
  EXPECT_FALSE(testing::isLibraryLoaded(install.libraryPath()));
  EXPECT_TRUE(install.tempEntries().empty());
}

TEST_F(FetchFailureTest, LibraryIsUnloadedAfterEveryCall) {
  InstallFolder install("http-unload", testing::kRecordingDouble);
  EXPECT_EQ(testing::fetch(FetchArguments()).result, 1);
  EXPECT_FALSE(testing::isLibraryLoaded(install.libraryPath()));
}

#if defined(_WIN32)
// The sibling's own dependencies come from its folder or the system folder,
// never from the folder of the program that loads nox (nor the current
// folder or PATH), where anyone who can write there could plant one.
TEST_F(FetchFailureTest, SiblingDependenciesOnlyFromItsOwnFolder) {
  InstallFolder install("http-deps", "webfetch_needs_dep.dll");
  const std::string dependency = "nox_webfetch_dep.dll";
  const std::string inProgramFolder = testing::programFolder() + "\\" + dependency;
  ASSERT_TRUE(platform::fileExists(inProgramFolder.c_str()));

  EXPECT_EQ(testing::fetch(FetchArguments()).result, -20)
      << "the dependency was taken from the program's folder";
  EXPECT_EQ(g_log->waitForLine(kFetchLogLoadFailed).size(), 1u);

  const std::string besideSibling = install.serviceFolder() + "\\" + dependency;
  ASSERT_TRUE(platform::copyFileReplacing(inProgramFolder.c_str(), besideSibling.c_str()));
  const FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.response, "from beside the sibling");
}
#endif

}  // namespace
}  // namespace nox
