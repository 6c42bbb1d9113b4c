// The log server under load: hostile clients (silent, dribbling, sending a
// record without end) must not keep a good client's record out, and many
// good clients at once must all get their records through whole.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "logserver_fixture.h"

namespace nox {
namespace {

using platform::PipeHandle;
using testing::ChildProcess;
using testing::utf16Bytes;
using Clock = std::chrono::steady_clock;

std::basic_string<WideChar> logPipePath() {
  return std::basic_string<WideChar>(platform::kPipePathPrefix) + kLogServerPipeName;
}

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Hostile connections to the log server, of three kinds: one that sends
// nothing, one that sends a record a unit at a time, one that sends a record
// without end in full pieces.
enum class Hostility { silent, dribbling, endless };

class HostileClients {
 public:
  // Opens `count` connections, the kinds in turn, and starts a thread that
  // feeds the dribbling and endless ones until they are dropped.
  explicit HostileClients(int count) {
    for (int i = 0; i < count; ++i) {
      PipeHandle pipe = platform::openPipe(logPipePath().c_str(), 500);
      if (pipe && platform::setPipeMessageMode(pipe)) {
        clients_.push_back({pipe, static_cast<Hostility>(i % 3), false, Clock::now()});
      } else {
        platform::closePipe(pipe);
      }
    }
    feeder_ = std::thread([this] { feed(); });
  }
  ~HostileClients() {
    done_ = true;
    feeder_.join();
    for (const Client& client : clients_) {
      platform::closePipe(client.pipe);
    }
  }
  std::size_t opened() const { return clients_.size(); }
  // True once the server has cut every connection that the feeder writes to.
  bool allFedOnesDropped() const { return fedLeft_.load() == 0; }

 private:
  struct Client {
    PipeHandle pipe;
    Hostility kind;
    bool dropped;
    Clock::time_point since;
  };

  void feed() {
    // The start of a record that never ends: a dribbling client sends it a
    // unit at a time, an endless one in full pieces.
    const std::string piece = utf16Bytes(std::string(512, 'x'));
    const std::string unit = utf16Bytes("y");
    while (!done_) {
      int left = 0;
      for (Client& client : clients_) {
        if (client.kind == Hostility::silent || client.dropped) {
          continue;
        }
        const std::string& bytes = client.kind == Hostility::dribbling ? unit : piece;
        unsigned written = 0;
        if (platform::writePipe(client.pipe, bytes.data(), static_cast<unsigned>(bytes.size()),
                                written) != platform::PipeWriteStatus::ok) {
          client.dropped = true;
        } else {
          ++left;
        }
      }
      fedLeft_ = left;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  std::vector<Client> clients_;
  std::atomic<bool> done_{false};
  std::atomic<int> fedLeft_{-1};
  std::thread feeder_;
};

TEST_F(LogServer, GoodClientIsServedAtOnceWhileHundredHostileConnectionsAreOpen) {
  constexpr int kHostile = 100;
  HostileClients hostile(kHostile);
  ASSERT_EQ(hostile.opened(), std::size_t{kHostile}) << output();

  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(sendLogWrite(1, 1, 2, 6, "s", 1, "good client"));
  // A generous bound: the record must arrive, while the hostile ones last.
  ASSERT_TRUE(waitFor([&] { return lines().size() == 1; }, 10000, 2)) << output();
  const long long deliveredMs = millisecondsSince(start);
  EXPECT_NE(lines()[0].find("message=good client"), std::string::npos) << lines()[0];
  std::printf(
      "the good client's record was printed %lld ms after its open, with %d hostile "
      "connections open\n",
      deliveredMs, kHostile);
  RecordProperty("delivered_ms", static_cast<int>(deliveredMs));

  // Every hostile connection is dropped, and each is reported.
  ASSERT_TRUE(waitFor([&] { return hostile.allFedOnesDropped(); }, 20000)) << output();
  ASSERT_TRUE(waitFor([&] { return countOf(output(), "dropped a client") >= kHostile; }, 20000))
      << output();
  EXPECT_EQ(countOf(output(), "dropped a client that sent nothing"),
            std::size_t{(kHostile + 2) / 3})
      << output();
}

class LogServerWithFourInstances : public LogServer {
 protected:
  std::vector<std::string> serverArguments() const override {
    return {"--out", nativePath(linesFile()), "--instances", "4"};
  }
};

// At the cap, hostile connections take every place; they are still dropped
// on their limits, and a good client that waits for the pipe gets in then.
TEST_F(LogServerWithFourInstances, AtTheCapAGoodClientGetsInOnceTheHostileOnesAreDropped) {
  HostileClients hostile(8);
  ASSERT_GE(hostile.opened(), 4u) << output();
  ASSERT_TRUE(sendLogWrite(1, 1, 2, 6, "s", 1, "good client"));
  ASSERT_TRUE(waitFor([&] { return lines().size() == 1; }, 15000)) << output();
  EXPECT_NE(lines()[0].find("message=good client"), std::string::npos) << lines()[0];
  EXPECT_TRUE(waitFor([&] { return countOf(output(), "dropped a client") >= 4; }, 15000))
      << output();
}

TEST_F(LogServer, TenThousandRecordsFromSixteenThreadsArriveWhole) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 625;
  constexpr std::size_t kAll = std::size_t{kThreads} * kPerThread;
  std::atomic<int> failed{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([t, &failed] {
      for (int r = 0; r < kPerThread; ++r) {
        // Long enough to take two pieces of the client's writes.
        const std::string message = "thread " + std::to_string(t) + " record " + std::to_string(r) +
                                    " " + std::string(300, 'a' + t);
        if (!sendLogWrite(r, 1, static_cast<unsigned>(t), 6, "s", r, message.c_str())) {
          ++failed;
        }
      }
    });
  }
  for (std::thread& sender : senders) {
    sender.join();
  }
  EXPECT_EQ(failed.load(), 0);
  ASSERT_TRUE(waitFor([&] { return lines().size() >= kAll; }, 60000))
      << lines().size() << " lines\n"
      << output();
  std::map<std::string, int> seen;
  for (const std::string& line : lines()) {
    const std::size_t at = line.find(" message=");
    ASSERT_NE(at, std::string::npos) << line;
    ++seen[line.substr(at + 9)];
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kPerThread; ++r) {
      const std::string message = "thread " + std::to_string(t) + " record " + std::to_string(r) +
                                  " " + std::string(300, 'a' + t);
      ASSERT_EQ(seen[message], 1) << message.substr(0, 40);
    }
  }
  EXPECT_EQ(lines().size(), kAll);
  EXPECT_EQ(countOf(output(), "malformed"), 0u);
}

class LogServerWithSmallBudget : public LogServer {
 protected:
  static constexpr std::size_t kBudget = 4 * 1024 * 1024;
  std::vector<std::string> serverArguments() const override {
    return {"--out", nativePath(linesFile()), "--memory-budget", std::to_string(kBudget)};
  }
};

// Clients that each write two records of nearly the largest size straight
// to the pipe, in pieces, far more than the budget together: the records
// begun fill the budget, yet each ends in its turn, every record is printed
// whole, no client is dropped for the time the server kept it waiting while
// the hostile ones beside them (older, so chosen first) are dropped on their
// limits all the same, and
// the bytes pending stay within the budget, the reads under way, one read
// and two largest records (the one ending, and its copy in the order hold:
// the clients are threads of one process; log_server.h).
TEST_F(LogServerWithSmallBudget, LargeRecordsBeyondTheBudgetAllArriveAndThePeakStaysBounded) {
  constexpr int kClients = 24;
  constexpr int kRecordsEach = 2;
  constexpr std::size_t kPiece = 64 * 1024;
  constexpr std::size_t kLargestRecord = 1024 * 1024;  // the server's, without its terminator
  const std::string filler(500000, 'x');
  HostileClients hostile(3);
  ASSERT_EQ(hostile.opened(), 3u) << output();
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      std::string bytes;
      for (int r = 0; r < kRecordsEach; ++r) {
        bytes += utf16Bytes("LOG_WRITE\t1\t1\t" + std::to_string(c) + "\t6\ts\t1\tclient " +
                            std::to_string(c) + " record " + std::to_string(r) + " " + filler);
        bytes += std::string(2, '\0');
      }
      PipeHandle pipe = platform::openPipe(logPipePath().c_str(), 20000);
      if (!pipe || !platform::setPipeMessageMode(pipe)) {
        ++failed;
        platform::closePipe(pipe);
        return;
      }
      for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t size = std::min(kPiece, bytes.size() - at);
        unsigned written = 0;
        if (platform::writePipe(pipe, bytes.data() + at, static_cast<unsigned>(size), written) !=
            platform::PipeWriteStatus::ok) {
          ++failed;
          break;
        }
      }
      platform::closePipe(pipe);
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  constexpr std::size_t kAll = std::size_t{kClients} * kRecordsEach;
  EXPECT_TRUE(waitFor([&] { return lines().size() >= kAll; }, 120000, 200))
      << lines().size() << " lines\n"
      << output().substr(0, 2000);
  EXPECT_EQ(failed.load(), 0) << output().substr(0, 2000);
  std::map<std::string, int> seen;
  for (const std::string& line : lines()) {
    const std::size_t at = line.find(" message=client ");
    ASSERT_NE(at, std::string::npos) << line.substr(0, 200);
    EXPECT_EQ(line.size() - line.rfind(' ') - 1, filler.size()) << line.substr(0, 200);
    ++seen[line.substr(at + 9, line.rfind(' ') - at - 9)];
  }
  for (int c = 0; c < kClients; ++c) {
    for (int r = 0; r < kRecordsEach; ++r) {
      EXPECT_EQ(seen["client " + std::to_string(c) + " record " + std::to_string(r)], 1)
          << c << " " << r;
    }
  }
  EXPECT_TRUE(waitFor([&] { return hostile.allFedOnesDropped(); }, 20000)) << output();
  EXPECT_TRUE(waitFor([&] { return countOf(output(), "dropped a client") >= 3; }, 20000))
      << output().substr(0, 2000);
  EXPECT_EQ(countOf(output(), "dropped a client"), 3u) << output().substr(0, 2000);
  ASSERT_EQ(stopServer(), 0);
  // The counters' last line: "pending_bytes":{"now":N,"peak":N}.
  const std::string said = output();
  const std::size_t at = said.rfind("\"peak\":");
  ASSERT_NE(at, std::string::npos) << said.substr(0, 2000);
  const std::size_t peak = std::strtoull(said.c_str() + at + 7, nullptr, 10);
#if defined(_WIN32)
  constexpr std::size_t kRead = 16 * 1024;  // one read of a connection
  constexpr std::size_t kReadsUnderWay = kClients * kRead;
#else
  constexpr std::size_t kRead = kLargestRecord + 2;  // one message
  constexpr std::size_t kReadsUnderWay = kRead;
#endif
  EXPECT_GE(peak, kBudget);
  EXPECT_LE(peak, kBudget + kReadsUnderWay + kRead + 2 * (kLargestRecord + sizeof(std::string)));
  std::printf("%d clients of %d records of 1 MiB within a budget of %zu bytes: peak pending %zu\n",
              kClients, kRecordsEach, kBudget, peak);
  RecordProperty("peak_pending_bytes", static_cast<int>(peak));
}

// The numbers N of the lines whose message starts with `prefix` and goes on
// " #N", in the order of the lines.
std::vector<int> numbersOf(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<int> numbers;
  const std::string marker = " message=[][" + std::string(kSenderName) + "]" + prefix + " #";
  for (const std::string& line : lines) {
    const std::size_t at = line.find(marker);
    if (at != std::string::npos) {
      numbers.push_back(std::atoi(line.c_str() + at + marker.size()));
    }
  }
  return numbers;
}

// One thread of one process sends 2000 records, one connection each, while
// another process's eight threads and this process's hostile connections
// are served beside it: its records come out in the order it sent them, and
// so do each of the other threads'.
TEST_F(LogServer, OneThreadsRecordsComeOutInTheOrderItSentThem) {
  constexpr int kRecords = 2000;
  constexpr int kOtherThreads = 8;
  constexpr int kOtherRecords = 250;
  HostileClients hostile(30);
  ChildProcess others = testing::startProcess(
      program("log_send"), {"--threads", std::to_string(kOtherThreads), "--count",
                            std::to_string(kOtherRecords), "--size", "200", "other"});
  ChildProcess ordered =
      testing::startProcess(program("log_send"), {"--count", std::to_string(kRecords), "ordered"});
  ASSERT_NE(others.handle, 0u);
  ASSERT_NE(ordered.handle, 0u);
  EXPECT_EQ(testing::waitProcess(ordered, 120000), 0);
  EXPECT_EQ(testing::waitProcess(others, 120000), 0);
  constexpr std::size_t kAll = kRecords + std::size_t{kOtherThreads} * kOtherRecords;
  ASSERT_TRUE(waitFor([&] { return lines().size() >= kAll; }, 60000))
      << lines().size() << " lines\n"
      << output().substr(0, 2000);
  const std::vector<std::string> all = lines();
  std::vector<int> expected(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    expected[static_cast<std::size_t>(i)] = i + 1;
  }
  const std::vector<int> got = numbersOf(all, "ordered");
  std::size_t outOfOrder = 0;
  for (std::size_t i = 1; i < got.size(); ++i) {
    outOfOrder += got[i] < got[i - 1] ? 1 : 0;
  }
  EXPECT_EQ(outOfOrder, 0u) << "of " << got.size() << " records";
  EXPECT_EQ(got, expected);
  for (int t = 0; t < kOtherThreads; ++t) {
    std::vector<int> thread = numbersOf(all, "other." + std::to_string(t));
    ASSERT_EQ(thread.size(), std::size_t{kOtherRecords}) << "thread " << t;
    EXPECT_TRUE(std::is_sorted(thread.begin(), thread.end())) << "thread " << t;
  }
}

// 2000 hostile connections at once, far beyond the cap of 256: the server
// takes each new one and drops the one idle longest, so that a good client's
// record is printed within 1 s of the client's start (its process start
// included), without waiting for any hostile connection's idle limit.
TEST_F(LogServer, AtTheCapTheLongestIdleMakesRoomForAGoodClient) {
#if !defined(_WIN32)
  // 2000 sockets in this process.
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2100) {
    GTEST_SKIP() << "RLIMIT_NOFILE's hard limit is " << files.rlim_max;
  }
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(files.rlim_max, 4096);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
#endif
  constexpr int kHostile = 2000;
  const Clock::time_point opening = Clock::now();
  HostileClients hostile(kHostile);
  const long long openedMs = millisecondsSince(opening);
  // Far beyond the cap; under Wine an open may find the pipe busy for its
  // half second while the server sheds.
  ASSERT_GE(hostile.opened(), std::size_t{kHostile} * 9 / 10) << output().substr(0, 2000);

  const Clock::time_point start = Clock::now();
  ChildProcess good = testing::startProcess(program("log_send"), {"good client"});
  ASSERT_NE(good.handle, 0u);
  ASSERT_TRUE(waitFor([&] { return lines().size() == 1; }, 20000, 2)) << output().substr(0, 2000);
  const long long deliveredMs = millisecondsSince(start);
  // Within the goal, half the idle limit: no slot had to be freed by a
  // hostile connection's limit. (Seen: about 40 ms natively, 300 ms under
  // Wine, where the start of the client's process is most of it.)
  const std::string said = output();
  EXPECT_LT(deliveredMs, 1000) << said.substr(0, 2000);
  EXPECT_NE(lines()[0].find("good client #1"), std::string::npos) << lines()[0];
  EXPECT_EQ(testing::waitProcess(good, 20000), 0);
  EXPECT_NE(said.find("the longest idle makes room"), std::string::npos) << said.substr(0, 2000);
  std::printf(
      "%d hostile connections opened in %lld ms; the good client's record was printed %lld ms "
      "after its start\n",
      kHostile, openedMs, deliveredMs);
  RecordProperty("delivered_ms", static_cast<int>(deliveredMs));
}

}  // namespace
}  // namespace nox
