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

#include "capi/nox.h"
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
  bool viaC;            // through nox_fetch (nox.h): no exception may leave it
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
    if (p.viaC) {
      nox_fetch_request request = NOX_FETCH_REQUEST_INIT;
      request.host = host.c_str();
      request.port = 80;
      request.path = path.c_str();
      nox_fetch_response out = NOX_FETCH_RESPONSE_INIT;
      {
        const testing::FaultScope faults;
        result = nox_fetch(&request, &out);
      }
      EXPECT_EQ(out.result, result);
      EXPECT_EQ(out.body_length, result == 1 ? std::strlen("the response body") : 0u);
      EXPECT_EQ(out.http_status,
                out.failed_step == NOX_STEP_WEBFETCH || result == 1 ? p.returned : out.http_status);
      response = out.body;
    } else {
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
    EXPECT_FALSE(p.viaC && ending == Ending::badAlloc) << "an exception left nox_fetch";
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
    {"response", testing::kRecordingDouble, 200, 1, true, false},
    {"status404", testing::kRecordingDouble, 404, -11, false, false},
    {"nolibrary", "", 0, -20, false, false},
    {"noget", testing::kDoubleWithoutGet, 0, -20, false, false},
    {"c_response", testing::kRecordingDouble, 200, 1, true, true},
    {"c_status404", testing::kRecordingDouble, 404, -11, false, true},
};

INSTANTIATE_TEST_SUITE_P(Paths, FetchTorture, ::testing::ValuesIn(kFetchPaths),
                         [](const ::testing::TestParamInfo<FetchPath>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace nox
