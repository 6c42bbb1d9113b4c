// The log client from many threads into the real log server: every record
// arrives once and whole, and the server ends cleanly (under
// ThreadSanitizer, in the posix-tsan build, a race in the server or in the
// client fails the run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "log/logcl_Command.h"
#include "testing/test_platform.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRecordsPerThread = 1250;
// Filler lengths, by record number modulo the table's size: one piece, a
// few hundred bytes, and a record of several pieces (the client writes at
// most 1024 bytes at a time, two per character).
static const int kFillerLengths[] = {0, 150, 3000};
constexpr int kFillerKinds = sizeof kFillerLengths / sizeof kFillerLengths[0];

std::string filler(int length) {
  std::string text;
  for (int k = 0; k < length; ++k) {
    text += static_cast<char>('a' + k % 26);
  }
  return text;
}

#if defined(_WIN32)
// Paths in the library's form go to the server as they are.
std::string nativePath(const std::string& path) { return path; }
#else
std::string nativePath(std::string path) {
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  return path;
}
#endif

// Polls `ready` every 50 ms for up to `timeoutMs`; its last answer.
template <typename Ready>
bool waitFor(int timeoutMs, Ready ready) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    if (ready()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// Parses the end of a server line, "... stress-record t=T i=I FILLER", and
// marks the record seen; false when the line is no whole record of ours.
bool markRecord(const std::string& line, std::vector<std::vector<int>>& seen) {
  const std::size_t at = line.find("stress-record ");
  int t = -1, i = -1, used = 0;
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at, "stress-record t=%d i=%d %n", &t, &i, &used) != 2 || t < 0 ||
      t >= kThreads || i < 0 || i >= kRecordsPerThread) {
    return false;
  }
  if (line.compare(at + used, std::string::npos, filler(kFillerLengths[i % kFillerKinds])) != 0) {
    return false;
  }
  ++seen[t][i];
  return true;
}

TEST(LogStress, RecordsFromSixteenThreadsReachTheServerOnceAndWhole) {
  const std::string folder = nox::testing::makeTestFolder("log-stress");
  ASSERT_FALSE(folder.empty());
  const std::string linesFile = folder + "\\lines.txt";
  const std::string outputFile = folder + "\\output.txt";
  nox::testing::ChildProcess server = nox::testing::startProcess(
      nox::testing::programFolder() + "\\logserver", {"--out", nativePath(linesFile)}, outputFile);
  ASSERT_NE(server.handle, 0u);
  ASSERT_TRUE(waitFor(30000, [&] {
    return nox::testing::readFileBytes(outputFile).find("listening on") != std::string::npos;
  })) << nox::testing::readFileBytes(outputFile);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRecordsPerThread; ++i) {
        nox::debugLog(6, ".\\log_stress", t, "stress-record t=%d i=%d %s", t, i,
                      filler(kFillerLengths[i % kFillerKinds]).c_str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(nox::allowLogSend()) << "a delivery failed and closed the gate";

  // Every record sent has been written to the pipe; wait until the server
  // has printed them, then stop it.
  const std::size_t all = std::size_t{kThreads} * kRecordsPerThread;
  auto lineCount = [&] {
    const std::string text = nox::testing::readFileBytes(linesFile);
    std::size_t count = 0;
    for (char c : text) {
      count += c == '\n';
    }
    return count;
  };
  waitFor(60000, [&] { return lineCount() >= all; });
  EXPECT_EQ(nox::testing::stopProcess(server, 10000), 0) << nox::testing::readFileBytes(outputFile);

  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kRecordsPerThread, 0));
  std::size_t foreign = 0;
  const std::string text = nox::testing::readFileBytes(linesFile);
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (!markRecord(line.back() == '\r' ? line.substr(0, line.size() - 1) : line, seen)) {
      if (++foreign <= 3) {
        ADD_FAILURE() << "not a whole record: " << line.substr(0, 200);
      }
    }
  }
  EXPECT_EQ(foreign, 0u);
  std::size_t missing = 0, twice = 0;
  for (const std::vector<int>& thread : seen) {
    for (int count : thread) {
      missing += count == 0;
      twice += count > 1;
    }
  }
  EXPECT_EQ(missing, 0u) << "records lost";
  EXPECT_EQ(twice, 0u) << "records printed more than once";
  EXPECT_NE(nox::testing::readFileBytes(outputFile).find("stopped"), std::string::npos)
      << nox::testing::readFileBytes(outputFile);
  nox::testing::removeFolderTree(folder);
}

}  // namespace
