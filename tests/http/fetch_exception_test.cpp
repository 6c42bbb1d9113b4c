// fetch_exception_test.cpp - an allocation failure inside nox::httpAccess
// reaches the caller as std::bad_alloc, and the fetch still unloads
// webfetch.dll and deletes its response file on the way out.
//
// This program links the failing operator new so that the N-th allocation
// after arming fails; it holds no other suite for that reason.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "http/cgi_HTTPAccess.h"
#include "platform/testing/library_probe.h"
#include "support/failing_new/failing_new.h"
#include "support/fetch_fixture.h"

namespace {

// The host text of the test: 77 characters, so that every copy of it asks
// for 78 bytes, a size that nothing else in the fetch asks for.
const std::string kLongHost = std::string(63, 'h') + ".example.local";
constexpr std::size_t kHostCopySize = 78;

// 0: disarmed; n: the n-th allocation of kHostCopySize bytes fails.
std::atomic<int> g_untilFailure{0};

// The failing operator new's verdict.
bool nthHostCopy(std::size_t size) {
  return size == kHostCopySize && g_untilFailure.load() > 0 && g_untilFailure.fetch_sub(1) == 1;
}
[[maybe_unused]] const bool kVerdictInPlace =
    (nox::testing::setAllocationVerdict(&nthHostCopy), true);

}  // namespace

namespace nox {
namespace {

TEST(FetchException, AllocationFailureLeavesNothingBehind) {
  testing::InstallFolder install("http-bad-alloc", testing::kRecordingDouble);
  ASSERT_EQ(kLongHost.size() + 1, kHostCopySize);

  int thrown = 0;
  // The host's copy into a string, the holder's copy, its URL form.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    char* response = nullptr;
    std::string host(kLongHost), path("/index.html");
    g_untilFailure = n;
    bool threw = false;
    try {
      httpAccess(&host[0], 80, &path[0], 0, nullptr, 0, nullptr, nullptr, 0, response, 0);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    g_untilFailure = 0;
    if (threw) {
      ++thrown;
      EXPECT_EQ(response, nullptr);
    }
    httpAccess_free(response);
    EXPECT_FALSE(testing::isLibraryLoaded(install.libraryPath())) << "left loaded";
    EXPECT_TRUE(install.tempEntries().empty()) << "response file left behind";
  }
#if defined(_WIN32)
  // The C++ runtime is a DLL of its own there: its string code allocates
  // with its own operator new, which a program cannot replace.
  if (thrown == 0)
    GTEST_SKIP() << "allocation failures cannot be injected into the C++ runtime DLL";
#endif
  EXPECT_EQ(thrown, 3);
}

}  // namespace
}  // namespace nox
