// Many fetches at once through the real webfetch.dll against the local
// origin of http_test_server.py: every thread gets its own answer, and no
// temporary file is left. Run under ThreadSanitizer too (posix-tsan).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/fetch_fixture.h"

namespace {

using nox::testing::FetchArguments;
using nox::testing::FetchOutcome;

TEST(FetchStress, SixteenThreadsFiftyFetchesEachGetTheirOwnAnswers) {
  constexpr int kThreads = 16;
  constexpr int kFetches = 50;
  const char* portText = std::getenv("NOX_TEST_HTTP_PORT");
  ASSERT_NE(portText, nullptr) << "run through http_test_server.py";
  const int port = std::atoi(portText);
  nox::testing::InstallFolder install{"fetch-stress", "webfetch.dll"};

  // The first wrong outcome of each thread, empty when all were right.
  std::vector<std::string> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, port, &wrong] {
      for (int i = 0; i < kFetches && wrong[t].empty(); ++i) {
        // /echo answers with the request line, which names the thread and
        // the fetch: an answer given to the wrong caller shows.
        const std::string path = "/echo?t=" + std::to_string(t) + "&i=" + std::to_string(i);
        FetchArguments arguments;
        arguments.host = "127.0.0.1";
        arguments.port = port;
        arguments.path = path.c_str();
        const FetchOutcome outcome = nox::testing::fetch(arguments);
        const std::string expected = "GET " + path + " HTTP/1.1\n";
        if (outcome.result != 1 || outcome.response.compare(0, expected.size(), expected) != 0) {
          wrong[t] = "fetch " + std::to_string(i) + ": result " + std::to_string(outcome.result) +
                     ", response \"" + outcome.response.substr(0, 80) + "\"";
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], "") << "thread " << t;
  }
  EXPECT_TRUE(install.tempEntries().empty());
}

}  // namespace
