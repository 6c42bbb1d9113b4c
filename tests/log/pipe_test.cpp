// The named-pipe client of the platform layer against the pipe server
// library: message boundaries, a missing pipe, the busy wait.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "support/log_capture/log_pipe_capture.h"
#include "testing/test_platform.h"

namespace nox {
namespace {

using platform::PipeHandle;
using platform::PipeWriteStatus;
typedef std::basic_string<WideChar> WideString;

// A pipe name of this test process alone, so that runs in parallel never
// meet (the log server's own name is not used here).
std::string uniqueName(const char* what) {
  return std::string("nox-pipe-test-") + what + "-" + std::to_string(platform::processId());
}

WideString pipePath(const std::string& name) {
  WideString path = platform::kPipePathPrefix;
  for (char c : name) {
    path += static_cast<WideChar>(c);
  }
  return path;
}

// Takes every free place of the pipe at `path`: the one instance (Windows)
// or the listener's backlog (POSIX), until an open with a short wait gives
// up. The caller closes the connections.
std::vector<PipeHandle> takeEveryPlace(const WideString& path) {
  std::vector<PipeHandle> holders;
  for (int i = 0; i < 16; ++i) {
    PipeHandle pipe = platform::openPipe(path.c_str(), 100);
    if (!pipe) {
      break;
    }
    holders.push_back(pipe);
  }
  return holders;
}

TEST(PipeClient, EachWriteArrivesAsOneMessageWithItsBytes) {
  const std::string name = uniqueName("messages");
  testing::LogPipeCapture capture(name, 2);
  ASSERT_TRUE(capture.ok()) << capture.error();

  PipeHandle pipe = platform::openPipe(pipePath(name).c_str(), 1000);
  ASSERT_NE(pipe, nullptr);
  EXPECT_TRUE(platform::setPipeMessageMode(pipe));
  std::string big(1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>(i * 7);
  }
  const std::vector<std::string> sent = {big, std::string("\x01\x00", 2), "tail"};
  for (const std::string& message : sent) {
    unsigned written = 0;
    EXPECT_EQ(
        platform::writePipe(pipe, message.data(), static_cast<unsigned>(message.size()), written),
        PipeWriteStatus::ok);
    EXPECT_EQ(written, message.size());
  }
  platform::closePipe(pipe);

  const auto connections = capture.waitForConnections(1, 10000);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].messages, sent);
}

// A server that reads nothing for a while: its queue fills, and the writes
// wait for room instead of failing; every message arrives, in order.
TEST(PipeClient, WritesWaitWhileTheServersQueueIsFull) {
  const std::string name = uniqueName("full");
  std::string error;
  auto server = pipeserver::PipeServer::create(name, 1, error);
  ASSERT_TRUE(server) << error;
  PipeHandle pipe = platform::openPipe(pipePath(name).c_str(), 1000);
  ASSERT_NE(pipe, nullptr);
  auto connection = server->accept();
  ASSERT_TRUE(connection);

  // Far more than any queue of a pipe or socket holds.
  constexpr int kMessages = 4096;
  std::atomic<int> delivered{0};
  std::thread writer([&] {
    std::string message(1024, 'x');
    for (int i = 0; i < kMessages; ++i) {
      std::memcpy(&message[0], &i, sizeof i);
      unsigned written = 0;
      if (platform::writePipe(pipe, message.data(), 1024, written) != PipeWriteStatus::ok ||
          written != 1024) {
        break;
      }
      ++delivered;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(delivered.load(), kMessages) << "the queue never filled";
  int received = 0;
  for (; received < kMessages; ++received) {
    std::string message;
    if (connection->readMessage(message, 2048, 10000) != pipeserver::ReadResult::message ||
        message.size() != 1024 || std::memcmp(message.data(), &received, sizeof received) != 0) {
      break;
    }
  }
  writer.join();
  EXPECT_EQ(delivered.load(), kMessages);
  EXPECT_EQ(received, kMessages);
  platform::closePipe(pipe);
}

// ERROR_FILE_NOT_FOUND: the code that the log client's line names.
constexpr std::uint32_t kFileNotFound = 2;

TEST(PipeClient, MissingPipeFailsAtOnceWithItsReason) {
  EXPECT_EQ(platform::openPipe(pipePath(uniqueName("missing")).c_str(), 20000), nullptr);
  EXPECT_EQ(platform::lastErrorCode(), kFileNotFound);
  // Only the local pipe form is understood.
  EXPECT_EQ(platform::openPipe(NOX_WIDE("Log_ServerNamePipe"), 100), nullptr);
  EXPECT_EQ(platform::lastErrorCode(), kFileNotFound);
}

TEST(PipeClient, BusyPipeIsWaitedForUntilAnInstanceIsFree) {
  const std::string name = uniqueName("busy");
  std::string error;
  auto server = pipeserver::PipeServer::create(name, 1, error);
  ASSERT_TRUE(server) << error;
  const WideString path = pipePath(name);

  const std::vector<PipeHandle> holders = takeEveryPlace(path);
  ASSERT_FALSE(holders.empty());
  ASSERT_LT(holders.size(), 16u) << "the pipe never became busy";
  // The open that found no place left says so: ERROR_PIPE_BUSY, or the
  // wait's ERROR_SEM_TIMEOUT on Windows.
  EXPECT_TRUE(platform::lastErrorCode() == 231 || platform::lastErrorCode() == 121)
      << platform::lastErrorCode();

  std::atomic<bool> opened{false};
  std::thread waiter([&] {
    PipeHandle pipe = platform::openPipe(path.c_str(), 20000);
    opened = pipe != nullptr;
    platform::closePipe(pipe);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(opened.load());
  // Serve and end one holder's connection; the waiting open then gets in.
  ASSERT_TRUE(server->accept());
  ASSERT_TRUE(server->accept());
  waiter.join();
  EXPECT_TRUE(opened.load());
  for (PipeHandle pipe : holders) {
    platform::closePipe(pipe);
  }
}

// A one-instance pipe that many other clients take again each time it comes
// free (each connection is held for a third of the budget): an open that
// loses the race round after round gives up once its wait is used up, all
// rounds together. A wait per round would go on until it wins a race, in
// most attempts far beyond the limit checked here.
TEST(PipeClient, BusyWaitsOfOneOpenShareOneBudget) {
  using Clock = std::chrono::steady_clock;
  constexpr unsigned kBudgetMs = 300;
  constexpr int kRivals = 30;
  const std::string name = uniqueName("contested");
  std::string error;
  auto server = pipeserver::PipeServer::create(name, 1, error);
  ASSERT_TRUE(server) << error;
  const WideString path = pipePath(name);
  std::atomic<bool> done{false};
  std::thread holder([&] {
    while (auto connection = server->accept()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kBudgetMs / 3));
    }
  });
  std::vector<std::thread> rivals;
  for (int i = 0; i < kRivals; ++i) {
    rivals.emplace_back([&] {
      while (!done) {
        platform::closePipe(platform::openPipe(path.c_str(), 500));
      }
    });
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Clock::time_point start = Clock::now();
    platform::closePipe(platform::openPipe(path.c_str(), kBudgetMs));
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Generous: three times the budget.
    EXPECT_LT(spent, 3 * kBudgetMs) << "attempt " << attempt;
  }
  done = true;
  server->stop();
  holder.join();
  for (std::thread& rival : rivals) {
    rival.join();
  }
}

TEST(PipeServer, SecondServerOfTheSameNameIsRefused) {
  const std::string name = uniqueName("twice");
  std::string error;
  auto first = pipeserver::PipeServer::create(name, 1, error);
  ASSERT_TRUE(first) << error;
  auto second = pipeserver::PipeServer::create(name, 1, error);
  EXPECT_FALSE(second);
  EXPECT_NE(error.find("another process"), std::string::npos) << error;
}

TEST(PipeServer, SecondServerIsRefusedAtOnceAlsoWhileTheFirstIsBusy) {
  const std::string name = uniqueName("busy-twice");
  std::string error;
  auto first = pipeserver::PipeServer::create(name, 1, error);
  ASSERT_TRUE(first) << error;
  const std::vector<PipeHandle> holders = takeEveryPlace(pipePath(name));
  ASSERT_FALSE(holders.empty());
  // A busy server is a live one: the second is refused without waiting for
  // a free place.
  auto second = pipeserver::PipeServer::create(name, 1, error);
  EXPECT_FALSE(second);
  EXPECT_NE(error.find("another process"), std::string::npos) << error;
  for (PipeHandle pipe : holders) {
    platform::closePipe(pipe);
  }
}

#if !defined(_WIN32)
// The pipe folder set to `folder` while it lives.
class PipeFolderSetting {
 public:
  explicit PipeFolderSetting(const std::string& folder)
      : saved_(testing::getEnvironment("NOX_PIPE_DIR")) {
    testing::setEnvironment("NOX_PIPE_DIR", folder);
  }
  ~PipeFolderSetting() { testing::setEnvironment("NOX_PIPE_DIR", saved_); }
  PipeFolderSetting(const PipeFolderSetting&) = delete;
  PipeFolderSetting& operator=(const PipeFolderSetting&) = delete;

 private:
  std::string saved_;
};

// A socket address holds a path of at most 107 bytes; a pipe folder whose
// path is longer serves all the same, on both ends.
TEST(PipeFolder, AFolderTooLongForASocketAddressServesAsAShortOneDoes) {
  const std::string base = testing::makeTestFolder("pipe-folder");
  ASSERT_FALSE(base.empty());
  std::string folder = base;
  while (folder.size() < 400) {
    folder += "/a-folder-with-a-long-name";
  }
  {
    PipeFolderSetting setting(folder);
    const std::string name = uniqueName("deep");
    testing::LogPipeCapture capture(name, 2);
    ASSERT_TRUE(capture.ok()) << capture.error();
    EXPECT_EQ(capture.server().location(), folder + "/" + name);

    PipeHandle pipe = platform::openPipe(pipePath(name).c_str(), 1000);
    ASSERT_NE(pipe, nullptr);
    EXPECT_TRUE(platform::setPipeMessageMode(pipe));
    unsigned written = 0;
    EXPECT_EQ(platform::writePipe(pipe, "deep", 4, written), PipeWriteStatus::ok);
    platform::closePipe(pipe);
    const auto connections = capture.waitForConnections(1, 10000);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].messages, std::vector<std::string>{"deep"});

    // The live server is found there too.
    std::string error;
    EXPECT_FALSE(pipeserver::PipeServer::create(name, 1, error));
    EXPECT_NE(error.find("another process"), std::string::npos) << error;
  }
  testing::removeFolderTree(base);
}

TEST(PipeFolder, ANameTooLongForAnyAddressIsRefusedByBothEndsWithAReason) {
  const std::string name(100, 'n');
  std::string error;
  EXPECT_FALSE(pipeserver::PipeServer::create(name, 1, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  EXPECT_EQ(platform::openPipe(pipePath(name).c_str(), 100), nullptr);
}
#endif

TEST(PipeServer, ReportsTheClientsProcessAsTheSystemKnowsIt) {
  const std::string name = uniqueName("peer");
  testing::LogPipeCapture capture(name, 2);
  ASSERT_TRUE(capture.ok()) << capture.error();
  PipeHandle pipe = platform::openPipe(pipePath(name).c_str(), 1000);
  ASSERT_NE(pipe, nullptr);
  platform::closePipe(pipe);
  const auto connections = capture.waitForConnections(1, 10000);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_TRUE(connections[0].peer.hasProcessId);
  EXPECT_EQ(connections[0].peer.processId, platform::processId());
#if !defined(_WIN32)
  EXPECT_TRUE(connections[0].peer.hasUserId);
#endif
}

}  // namespace
}  // namespace nox
