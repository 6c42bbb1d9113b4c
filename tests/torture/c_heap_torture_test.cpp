// c_heap_torture_test.cpp - debugLog and a fetch with every C heap
// allocation of the process failing in turn, the C library's own included
// (c_heap_faults.cpp), each run on a thread of its own as a CGI program's
// first call would be: nothing may end the process (a thread-exit destructor
// that glibc cannot register would), and the fetch still ends in a documented
// way and leaves nothing behind.
#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>
#include <thread>

#include "http/cgi_HTTPAccess.h"
#include "log/logcl_Command.h"
#include "log/open_log_gate.h"
#include "platform/files.h"
#include "platform/testing/library_probe.h"
#include "platform/testing/test_platform.h"
#include "support/fetch_fixture.h"
#include "support/log_capture/log_pipe_capture.h"
#include "torture/torture.h"

namespace nox {
namespace {

using testing::Ending;

// Runs `body` on a new thread and hands its std::bad_alloc on.
template <typename Body>
Ending onFreshThread(Body body) {
  Ending ending = Ending::success;
  std::thread worker([&] {
    try {
      ending = body();
    } catch (const std::bad_alloc&) {
      ending = Ending::badAlloc;
    }
  });
  worker.join();
  if (ending == Ending::badAlloc) {
    throw std::bad_alloc();
  }
  return ending;
}

Ending logOnce() {
  testing::openLogGate();
  return onFreshThread([] {
    const testing::FaultScope faults;
    testing::logAsTheFetch();
    return Ending::success;
  });
}

TEST(CHeapTorture, DebugLogWithTheServerListening) {
  testing::LogPipeCapture capture;
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_GT(testing::torture(
                "debugLog with server, C heap", logOnce, [](Ending) {}, true)
                .points,
            0u);
}

TEST(CHeapTorture, DebugLogWithoutAServer) {
  EXPECT_GT(testing::torture("debugLog without server, C heap", logOnce, [](Ending) {}).points, 0u);
}

TEST(CHeapTorture, FetchOfAResponse) {
  testing::InstallFolder install("torture-c-heap", testing::kRecordingDouble);
  testing::clearDebugSwitch();
  const std::set<int> documented = {1, -20, -21, -2};
  std::string host = "srv01", path = "/index.html";
  char* response = nullptr;
  auto run = [&]() {
    testing::openLogGate();
    int result = 0;
    const Ending ending = onFreshThread([&] {
      const testing::FaultScope faults;
      result = httpAccess(&host[0], 80, &path[0], 0, nullptr, 0, nullptr, nullptr, 0, response, 0);
      return result == 1 ? Ending::success : Ending::code;
    });
    EXPECT_TRUE(documented.count(result)) << "result " << result;
    EXPECT_EQ(response == nullptr, result != 1);
    httpAccess_free(response);
    response = nullptr;
    return ending;
  };
  auto check = [&](Ending) {
    EXPECT_FALSE(testing::isLibraryLoaded(install.libraryPath()));
    const std::vector<std::string> left = testing::withSuffix(install.tempEntries(), ".tmp");
    if (!left.empty() && testing::lastRunMode() == testing::FaultMode::fromNth &&
        testing::failedInLastRun("deleteFile") > 0) {
      for (const std::string& name : left) {
        platform::systemCallDefaults.deleteFile((install.tempFolder() + "\\" + name).c_str());
      }
    } else {
      EXPECT_TRUE(left.empty()) << "response file left behind: " << left.front();
    }
  };
  EXPECT_GT(testing::torture("fetch response, C heap", run, check).points, 0u);
}

}  // namespace
}  // namespace nox
