// Loading a real library at run time: the test module built beside this
// program (nox_test_module), a missing file and a missing export.
#include <gtest/gtest.h>

#include <string>

#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/last_error.h"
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

#if !defined(_WIN32)
// A library linked as webfetch.dll is (as all our binaries are) fails to
// load when one of its own imports is missing, as on Windows, although the
// loader binds lazily; it is not loaded to end the process at its first
// call.
TEST(LibraryTest, MissingImportFailsTheLoad) {
  const std::string path = nox::testing::programFolder() + "\\" + NOX_TEST_UNRESOLVED_FILE;
  EXPECT_EQ(loadLibrary(path.c_str()), nullptr);
  EXPECT_EQ(lastErrorCode(), kErrorModNotFound);
}
#endif

#if defined(_WIN32)
// The library's own imports come from its folder (and the system's), never
// from the program's folder: a DLL planted beside a CGI program must not be
// picked up for webfetch.dll.
TEST(LibraryTest, ImportsComeFromTheLibrarysFolderNotTheProgramsFolder) {
  const std::string bin = nox::testing::programFolder();
  const std::string folder = nox::testing::makeTestFolder("library");
  ASSERT_FALSE(folder.empty());
  const std::string dependent = folder + "\\" + NOX_TEST_DEPENDENT_FILE;
  ASSERT_TRUE(copyFileReplacing((bin + "\\" + NOX_TEST_DEPENDENT_FILE).c_str(), dependent.c_str()));
  // The compiler's runtime goes along; only the library's own import is
  // left in the program's folder.
  for (const char* runtime : {"libgcc_s_dw2-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll"}) {
    copyFileReplacing((bin + "\\" + runtime).c_str(), (folder + "\\" + runtime).c_str());
  }
  EXPECT_EQ(loadLibrary(dependent.c_str()), nullptr);
  EXPECT_EQ(lastErrorCode(), kErrorModNotFound);

  ASSERT_TRUE(copyFileReplacing((bin + "\\" + NOX_TEST_DEPENDENCY_FILE).c_str(),
                                (folder + "\\" + NOX_TEST_DEPENDENCY_FILE).c_str()));
  LibraryHandle library = loadLibrary(dependent.c_str());
  ASSERT_NE(library, nullptr) << lastErrorCode();
  auto call = reinterpret_cast<int (*)()>(findLibrarySymbol(library, "noxTestDependent"));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call(), 8);
  unloadLibrary(library);
  // Best effort: the C runtime may keep a library it saw mapped until exit.
  nox::testing::removeFolderTree(folder);
}
#endif

}  // namespace
