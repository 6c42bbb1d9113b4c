// fetch_torture_test.cpp - nox::httpAccess on each of its paths with every
// fault point failing in turn: the response, another status, no library, a
// library without "Get". Each run returns a documented code or lets
// std::bad_alloc leave; it leaves no response file, no loaded library and no
// buffer behind (leaks: the sanitizers' and valgrind's checks at exit).
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <set>
#include <string>

#include "http/cgi_HTTPAccess.h"
#include "log/open_log_gate.h"
#include "platform/files.h"
#include "platform/testing/library_probe.h"
#include "platform/testing/test_platform.h"
#include "support/fetch_fixture.h"
#include "torture/torture.h"

namespace nox {
namespace {

using platform::SystemCalls;
using testing::Ending;

// Loads that reached the system, less unloads: 0 after every fetch.
int g_loaded = 0;
platform::LibraryHandle countedLoad(const char* path) {
  platform::LibraryHandle handle = platform::systemCallDefaults.loadLibrary(path);
  g_loaded += handle != nullptr ? 1 : 0;
  return handle;
}
void countedUnload(platform::LibraryHandle handle) {
  --g_loaded;
  platform::systemCallDefaults.unloadLibrary(handle);
}

struct FetchPath {
  const char* name;
  const char* library;  // the file installed as webfetch.dll, or "" for none
  int returned;         // what the double's "Get" returns when scripted
  int result;           // what httpAccess returns without faults
  bool debugCopy;       // the registry's debug switch on
};

void PrintTo(const FetchPath& path, std::ostream* out) { *out << path.name; }

class FetchTorture : public ::testing::TestWithParam<FetchPath> {};

TEST_P(FetchTorture, EveryFaultEndsInADocumentedWay) {
  const FetchPath& p = GetParam();
  testing::InstallFolder install(std::string("torture-") + p.name, p.library);
  std::unique_ptr<testing::HeldDouble> held;
  if (p.returned != 0) {
    held = std::make_unique<testing::HeldDouble>(install.libraryPath());
    ASSERT_TRUE(held->ready());
    held->script(p.returned, "the response body");
  }
  if (p.debugCopy) {
    testing::setDebugSwitch(1);
  } else {
    testing::clearDebugSwitch();
  }
  const testing::ScopedSystemCall<&SystemCalls::loadLibrary> load(&countedLoad);
  const testing::ScopedSystemCall<&SystemCalls::unloadLibrary> unload(&countedUnload);

  // The codes a fault may give on this path: the path's own, and those of a
  // failed registry read (-20), load (-20), temporary file (-21) or buffer (-2).
  const std::set<int> documented = {p.result, -20, -21, -2};
  std::string host = "srv01", path = "/index.html";
  char* response = nullptr;
  unsigned long keptByRefusedDelete = 0;

  auto run = [&]() {
    testing::openLogGate();
    g_loaded = 0;
    response = reinterpret_cast<char*>(&response);
    int result = 0;
    {
      const testing::FaultScope faults;
      result = httpAccess(&host[0], 80, &path[0], 0, nullptr, 0, nullptr, nullptr, 0, response, 0);
    }
    const Ending ending = result == p.result ? Ending::success : Ending::code;
    EXPECT_TRUE(documented.count(result)) << "result " << result;
    if (result == 1) {
      EXPECT_NE(response, nullptr);
      if (response != nullptr) {
        EXPECT_STREQ(response, "the response body");
      }
    } else {
      EXPECT_EQ(response, nullptr) << "result " << result;
    }
    httpAccess_free(response);
    return ending;
  };
  auto check = [&](Ending ending) {
    if (ending == Ending::badAlloc) {
      EXPECT_EQ(response, nullptr);
      httpAccess_free(response);
    }
    EXPECT_EQ(g_loaded, 0) << "webfetch.dll left loaded";
    if (!held) {
      EXPECT_FALSE(testing::isLibraryLoaded(install.libraryPath()));
    }
    const std::vector<std::string> left = testing::withSuffix(install.tempEntries(), ".tmp");
    if (!left.empty() && testing::lastRunMode() == testing::FaultMode::fromNth &&
        testing::failedInLastRun("deleteFile") > 0) {
      // Every deletion refused: the file is rightly still there. One refusal
      // alone must not keep it: the owner tries again.
      ++keptByRefusedDelete;
      for (const std::string& name : left) {
        platform::systemCallDefaults.deleteFile((install.tempFolder() + "\\" + name).c_str());
      }
    } else {
      EXPECT_TRUE(left.empty()) << "response file left behind: " << left.front();
    }
  };
  const testing::TortureSize size = testing::torture(std::string("fetch ") + p.name, run, check);
  EXPECT_GT(size.points, 0u);
  std::printf("[torture] fetch %s: %lu runs kept the file because every deletion was refused\n",
              p.name, keptByRefusedDelete);
  testing::clearDebugSwitch();
}

const FetchPath kFetchPaths[] = {
    {"response", testing::kRecordingDouble, 200, 1, true},
    {"status404", testing::kRecordingDouble, 404, -11, false},
    {"nolibrary", "", 0, -20, false},
    {"noget", testing::kDoubleWithoutGet, 0, -20, false},
};

INSTANTIATE_TEST_SUITE_P(Paths, FetchTorture, ::testing::ValuesIn(kFetchPaths),
                         [](const ::testing::TestParamInfo<FetchPath>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace nox
