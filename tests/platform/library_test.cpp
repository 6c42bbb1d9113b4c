// Loading a real library at run time: the test module built beside this
// program (nox_test_module), a missing file and a missing export.
#include <gtest/gtest.h>

#include <string>

#include "platform/dynamic_library.h"
#include "platform/testing/test_platform.h"

namespace {

using namespace nox::platform;

constexpr std::uint32_t kErrorModNotFound = 126;
constexpr std::uint32_t kErrorProcNotFound = 127;

// The module's path in the library's path form (joined with a backslash,
// as the fetch joins the install folder and the library's name).
std::string modulePath() { return nox::testing::programFolder() + "\\" + NOX_TEST_MODULE_FILE; }

TEST(LibraryTest, LoadFindCallUnload) {
  LibraryHandle library = loadLibrary(modulePath().c_str());
  ASSERT_NE(library, nullptr) << modulePath() << " error " << lastErrorCode();
  auto answer = reinterpret_cast<int (*)(int)>(findLibrarySymbol(library, "noxTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(1), 43);
  unloadLibrary(library);

  // Loading again after the unload gives a working library again.
  library = loadLibrary(modulePath().c_str());
  ASSERT_NE(library, nullptr);
  answer = reinterpret_cast<int (*)(int)>(findLibrarySymbol(library, "noxTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(0), 42);
  unloadLibrary(library);
}

TEST(LibraryTest, MissingExportReportsProcNotFound) {
  LibraryHandle library = loadLibrary(modulePath().c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(findLibrarySymbol(library, "Get"), nullptr);
  EXPECT_EQ(lastErrorCode(), kErrorProcNotFound);
  // Export names are exact.
  EXPECT_EQ(findLibrarySymbol(library, "noxtestanswer"), nullptr);
  unloadLibrary(library);
}

TEST(LibraryTest, MissingLibraryReportsModNotFound) {
  const std::string path = nox::testing::programFolder() + "\\Web\\service\\webfetch.dll";
  EXPECT_EQ(loadLibrary(path.c_str()), nullptr);
  EXPECT_EQ(lastErrorCode(), kErrorModNotFound);
}

TEST(LibraryTest, UnloadIgnoresNull) { unloadLibrary(nullptr); }

}  // namespace
