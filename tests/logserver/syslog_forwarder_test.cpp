// syslog_forwarder_test.cpp - the forwarder's queue and thread over a fake
// collector link: what a collector that resets, closes in order, refuses or
// never confirms makes of the messages, and what is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "syslog_forwarder.h"

namespace nox::logserver {
namespace {

using collector::LinkState;
using collector::SendResult;
using Clock = std::chrono::steady_clock;

// How the next connection behaves.
enum class Behaviour {
  reads,           // takes every message
  resets,          // takes the bytes, then shows itself reset
  closesInOrder,   // reads what came, then closes in order
  refusesConnect,  // no connection at all
};

// The collector's side: the messages that it read, and the script of its
// connections (the last behaviour repeats).
struct FakeCollector {
  // Guards all the fields below: the links write them while the test's own thread reads them or
  // changes the script.
  std::mutex lock;
  std::vector<Behaviour> script{Behaviour::reads};
  std::size_t connections = 0;
  std::vector<std::string> read;  // messages without their framing
  int resets = 0;

  Behaviour next() {
    std::lock_guard<std::mutex> hold(lock);
    // The index stops at the last entry: with a script of four, the fifth connection gets entry 3
    // again. The script must not be empty, as size() - 1 would then wrap around.
    const Behaviour b = script[std::min(connections, script.size() - 1)];
    ++connections;
    return b;
  }
  void setScript(std::vector<Behaviour> s) {
    std::lock_guard<std::mutex> hold(lock);
    script = std::move(s);
    // Counting from 0 again makes a script set in mid-test start at its first entry. Links already
    // made keep the behaviour they were given.
    connections = 0;
  }
  // Returns a copy taken under the lock, so a test can compare it while more messages arrive.
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> hold(lock);
    return read;
  }
  int resetCount() {
    std::lock_guard<std::mutex> hold(lock);
    return resets;
  }
};

class FakeLink final : public collector::CollectorLink {
 public:
  FakeLink(FakeCollector& collector, Behaviour behaviour)
      : collector_(collector), behaviour_(behaviour) {}
  SendResult send(const std::string& bytes, unsigned, std::string& error) override {
    // Sends fail only once check() has shown the reset. Until then they report success, as a real
    // socket does while the loss is not yet known.
    if (broken_) {
      error = "send: Broken pipe";
      return SendResult::failed;
    }
    // Cuts "LENGTH " off the front, up to the first space only, so later spaces stay: "10 dropped
    // 15" becomes "dropped 15".
    const std::string message = bytes.substr(bytes.find(' ') + 1);  // octet counting
    // The message is reported as sent but is not added to read, so the list holds only what the
    // collector really got.
    if (behaviour_ == Behaviour::resets) {
      taken_ = true;  // into the system's buffers, never read
      return SendResult::sent;
    }
    std::lock_guard<std::mutex> hold(collector_.lock);
    collector_.read.push_back(message);
    // The close becomes visible at the next check(). This method does not look at closed_, so
    // whatever is sent before that check counts as read too.
    if (behaviour_ == Behaviour::closesInOrder) {
      closed_ = true;
    }
    return SendResult::sent;
  }
  LinkState check(std::string& error) override {
    // The reset needs a message to have been taken; an idle link with this behaviour stays alive.
    // Each failing check adds one to resets, so an exact count in a test also says that the
    // forwarder gave up the link after the first.
    if (behaviour_ == Behaviour::resets && taken_) {
      broken_ = true;
      std::lock_guard<std::mutex> hold(collector_.lock);
      ++collector_.resets;
      error = "the connection failed: Connection reset by peer";
      return LinkState::failed;
    }
    if (closed_) {
      error = "the collector closed the connection";
      return LinkState::closed;
    }
    return LinkState::alive;
  }

 private:
  FakeCollector& collector_;
  const Behaviour behaviour_;
  // These three flags belong to one link and are used without a lock; only the fields of the
  // shared collector need one.
  bool taken_ = false;
  bool broken_ = false;
  bool closed_ = false;
};

struct Reports {
  std::mutex lock;
  std::vector<std::string> lines;
  void add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(line);
  }
  // Counts lines that contain the piece, not its occurrences: a line with it twice counts once.
  std::size_t count(const std::string& piece) {
    std::lock_guard<std::mutex> hold(lock);
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](auto& l) { return l.find(piece) != std::string::npos; }));
  }
  std::string all() {
    std::lock_guard<std::mutex> hold(lock);
    std::string text;
    for (const auto& l : lines) {
      text += l + "\n";
    }
    return text;
  }
};

// The forwarder's callbacks keep a pointer to this fixture. Each test holds its forwarder in a
// local variable, so it is destroyed before the collector and the reports that the callbacks use.
class ForwarderTest : public ::testing::Test {
 protected:
  std::unique_ptr<SyslogForwarder> start(std::size_t maxMessages = 100) {
    SyslogTarget target;
    std::string parseError;
    // EXPECT, not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(parseSyslogUrl("tcp://collector.example:514", target, parseError)) << parseError;
    ForwarderLimits limits;
    limits.maxMessages = maxMessages;
    // Retry waits of a few milliseconds let a test run through several failed connections quickly.
    limits.firstRetryMs = 2;
    limits.maxRetryMs = 10;
    limits.confirmMs = 40;
    // The first callback words the notice of drops, which reaches the collector as a message of
    // its own, such as "dropped 15". No counters are passed here; startRelp() passes some.
    return std::make_unique<SyslogForwarder>(
        target, limits, [](std::uint64_t n) { return "dropped " + std::to_string(n); },
        [this](const std::string& line) { reports.add(line); }, nullptr,
        [this](std::string& error) -> std::unique_ptr<collector::CollectorLink> {
          // Each attempt to connect uses up one step of the script, a refused one included. Null
          // with the error text set stands for a failed connection.
          const Behaviour b = collector.next();
          if (b == Behaviour::refusesConnect) {
            error = "connect: Connection refused";
            return nullptr;
          }
          return std::make_unique<FakeLink>(collector, b);
        });
  }

  // Polls until the condition holds. The 20 seconds are only a bound for a test that would
  // otherwise hang, and running into it returns false, so the caller can fail with the reports
  // attached. The condition runs without any lock held and has to take its own.
  bool waitFor(const std::function<bool()>& done) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (Clock::now() > until) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  static std::vector<std::string> numbered(int count, const char* prefix = "m") {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(prefix + std::to_string(i));
    }
    return out;
  }

  FakeCollector collector;
  Reports reports;
};

TEST_F(ForwarderTest, WhatAResetConnectionTookGoesAgainAndTheOutageIsReportedOnce) {
  // Three connections take messages and lose them; the fourth reads. Everything the first three
  // took must therefore be sent again.
  collector.setScript({Behaviour::resets, Behaviour::resets, Behaviour::resets, Behaviour::reads});
  auto forwarder = start();
  for (const std::string& m : numbered(20)) {
    ASSERT_TRUE(forwarder->enqueue(m));
  }
  // Waiting here keeps the deadline of stop() from deciding the result. Once stopped, the list is
  // final, and comparing it whole would also show a message that came twice.
  ASSERT_TRUE(waitFor([&] { return collector.messages().size() >= 20; })) << reports.all();
  forwarder->stop(Clock::now() + std::chrono::seconds(5));
  std::vector<std::string> got = collector.messages();
  EXPECT_EQ(got, numbered(20));  // in order, each once: the resets read nothing
  EXPECT_EQ(collector.resetCount(), 3);
  // Three failed connections in a row are one outage: one report when it starts, with the first
  // error, and one when it ends.
  EXPECT_EQ(reports.count("queueing up to"), 1u) << reports.all();
  EXPECT_EQ(reports.count("Connection reset by peer"), 1u) << reports.all();
  EXPECT_EQ(reports.count("takes messages again"), 1u) << reports.all();
  EXPECT_EQ(reports.count("not delivered"), 0u) << reports.all();
}

TEST_F(ForwarderTest, AnOrderlyCloseConfirmsWhatWasReadBeforeIt) {
  // The one entry repeats, so every connection closes after reading, and the five messages may
  // need several connections.
  collector.setScript({Behaviour::closesInOrder});
  auto forwarder = start();
  for (const std::string& m : numbered(5)) {
    forwarder->enqueue(m);
  }
  // There is no wait before this: stop() itself has to get the queue out within its deadline.
  forwarder->stop(Clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(collector.messages(), numbered(5));  // none twice
  // A close in order is not an outage, so nothing at all may be reported.
  EXPECT_EQ(reports.all(), "");
}

TEST_F(ForwarderTest, MessagesNeverConfirmedAreReportedAtTheEnd) {
  collector.setScript({Behaviour::resets});
  auto forwarder = start();
  for (const std::string& m : numbered(7)) {
    forwarder->enqueue(m);
  }
  // A second reset means that a new connection was made and given messages again, so the stop
  // comes in the middle of resending.
  ASSERT_TRUE(waitFor([&] { return collector.resetCount() >= 2; }));
  // Nothing will ever be confirmed, so stop() has to give up at its deadline; a short one keeps
  // the test quick.
  forwarder->stop(Clock::now() + std::chrono::milliseconds(100));
  EXPECT_TRUE(collector.messages().empty());
  // All seven are counted, although the links reported them as sent: sent is not delivered.
  EXPECT_EQ(reports.count("stopped with 7 messages not delivered"), 1u) << reports.all();
  EXPECT_EQ(reports.count("queueing up to"), 1u) << reports.all();
}

TEST_F(ForwarderTest, DeliveredAndAnnouncedDropsAddUpToWhatWasQueued) {
  // While every connection is refused nothing leaves the queue, so the number accepted is exact:
  // 10 of the 25, with 15 dropped.
  collector.setScript({Behaviour::refusesConnect});
  const std::size_t bound = 10;
  auto forwarder = start(bound);
  int accepted = 0;
  for (const std::string& m : numbered(25)) {
    accepted += forwarder->enqueue(m) ? 1 : 0;
  }
  EXPECT_EQ(accepted, static_cast<int>(bound));
  // Waits for the outage to be reported before the script changes, so that at least one refusal
  // has certainly taken place.
  ASSERT_TRUE(waitFor([&] { return reports.count("queueing up to") == 1; }));
  EXPECT_NE(reports.all().find("connect: Connection refused"), std::string::npos);
  collector.setScript({Behaviour::reads});
  // The notice follows once the queue has gone out.
  ASSERT_TRUE(waitFor([&] { return collector.messages().size() >= bound + 1; })) << reports.all();
  // Queued only after the notice has arrived, which fixes its place behind it in the expected
  // list.
  forwarder->enqueue("late");
  ASSERT_TRUE(waitFor([&] { return collector.messages().size() >= bound + 2; })) << reports.all();
  forwarder->stop(Clock::now() + std::chrono::seconds(5));
  // m0 to m9, then the notice, then "late": 10 delivered and 15 announced make up the 25 offered.
  std::vector<std::string> expected = numbered(static_cast<int>(bound));
  expected.push_back("dropped 15");
  expected.push_back("late");
  EXPECT_EQ(collector.messages(), expected);
  EXPECT_EQ(forwarder->dropped(), 15u);
  EXPECT_EQ(reports.count("15 messages were dropped; the notice of it went out"), 1u)
      << reports.all();
  EXPECT_EQ(reports.count("queueing up to"), 1u) << reports.all();
}

// A RELP collector's side in memory: answers "open", then each "syslog"
// command as its script says. What it read and answered is kept.
struct FakeRelpCollector {
  // Concerns "syslog" commands only; "open" is answered in every mode. With refuseBad, a message
  // containing "bad" gets a 500 and the others a 200; with none, no message gets an answer.
  enum class Answers { all, refuseBad, none };
  std::mutex lock;
  Answers answers = Answers::all;
  std::vector<std::string> accepted;  // messages answered 200, in order
  std::size_t sessions = 0;
  std::size_t mostUnanswered = 0;  // the most syslog commands sent and not answered
};

class FakeRelpLink final : public collector::CollectorLink {
 public:
  explicit FakeRelpLink(FakeRelpCollector& collector) : collector_(collector) {}
  SendResult send(const std::string& bytes, unsigned, std::string&) override {
    // "TXNR COMMAND DATALEN[ DATA]\n", one frame per send.
    const std::size_t first = bytes.find(' '), second = bytes.find(' ', first + 1);
    const std::string txnr = bytes.substr(0, first);
    const std::string command = bytes.substr(first + 1, second - first - 1);
    const std::size_t third = bytes.find(' ', second + 1);
    // Takes what follows the third space, without the closing newline. For "2 syslog 2 m0\n", 14
    // bytes long, the third space is at 10, so 14 - 10 - 2 = 2 bytes from 11 on: "m0". A frame
    // without data has no third space and gives an empty string.
    const std::string data = third == std::string::npos
                                 ? std::string()
                                 : bytes.substr(third + 1, bytes.size() - third - 2);
    std::lock_guard<std::mutex> hold(collector_.lock);
    if (command == "open") {
      ++collector_.sessions;
      answer(txnr, "200 OK\ncommands=syslog");
    } else if (command == "syslog") {
      const bool bad = data.find("bad") != std::string::npos;
      if (collector_.answers == FakeRelpCollector::Answers::none) {
        // Counted per link, so a new session starts at 0, while the collector keeps the highest
        // count of all sessions.
        ++unanswered_;
        collector_.mostUnanswered = std::max(collector_.mostUnanswered, unanswered_);
      } else if (bad && collector_.answers == FakeRelpCollector::Answers::refuseBad) {
        answer(txnr, "500 bad message");
      } else {
        // Only messages answered with 200 are recorded, so one that was refused or left unanswered
        // and then sent again is not in the list twice.
        collector_.accepted.push_back(data);
        answer(txnr, "200 OK");
      }
    }
    return SendResult::sent;
  }
  LinkState check(std::string&) override { return LinkState::alive; }
  collector::ReceiveResult receive(std::string& into, std::size_t most, unsigned timeoutMs,
                                   std::string&) override {
    if (pending_.empty()) {
      // Waits a little, as a real receive would, so the caller's loop does not spin; the cap of 2
      // ms keeps the tests fast even with a long timeout.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 2u)));
      return collector::ReceiveResult::nothing;
    }
    // Hands out no more than was asked for and keeps the rest, so an answer may arrive in pieces
    // and several may arrive together.
    const std::size_t taken = std::min(most, pending_.size());
    into.append(pending_, 0, taken);
    pending_.erase(0, taken);
    return collector::ReceiveResult::got;
  }

 private:
  void answer(const std::string& txnr, const std::string& data) {
    // The length covers the data without the closing newline: "200 OK" for transaction 2 becomes
    // "2 rsp 6 200 OK\n".
    pending_ += txnr + " rsp " + std::to_string(data.size()) + " " + data + "\n";
  }
  FakeRelpCollector& collector_;
  std::string pending_;
  std::size_t unanswered_ = 0;
};

// Takes the reports, waitFor() and numbered() from the base; the links come from relp, and the
// base's collector plays no part.
class RelpForwarderTest : public ForwarderTest {
 protected:
  std::unique_ptr<SyslogForwarder> startRelp(unsigned answerMs = 5000) {
    SyslogTarget target;
    std::string parseError;
    EXPECT_TRUE(parseSyslogUrl("relp://collector.example:2514", target, parseError));
    ForwarderLimits limits;
    limits.firstRetryMs = 2;
    limits.maxRetryMs = 10;
    // A window smaller than the number of messages queued is what lets a test see that the window,
    // and not the queue, sets the limit.
    limits.relpWindow = 8;
    limits.answerMs = answerMs;
    return std::make_unique<SyslogForwarder>(
        target, limits, [](std::uint64_t n) { return "dropped " + std::to_string(n); },
        [this](const std::string& line) { reports.add(line); }, &counters,
        [this](std::string&) -> std::unique_ptr<collector::CollectorLink> {
          return std::make_unique<FakeRelpLink>(relp);
        });
  }
  std::vector<std::string> accepted() {
    std::lock_guard<std::mutex> hold(relp.lock);
    return relp.accepted;
  }

  FakeRelpCollector relp;
  OutputCounters counters{"syslog", "messages"};
};

TEST_F(RelpForwarderTest, ARefusedMessageIsDroppedCountedAndAnnouncedOnce) {
  relp.answers = FakeRelpCollector::Answers::refuseBad;
  auto forwarder = startRelp();
  for (const char* m : {"m0", "bad1", "bad2", "m3"}) {
    forwarder->enqueue(m);
  }
  ASSERT_TRUE(waitFor([&] { return accepted().size() >= 2; })) << reports.all();
  // Both refusals must be counted before the next message is queued; otherwise the notice could go
  // out with a smaller number.
  ASSERT_TRUE(waitFor([&] { return counters.dropped[static_cast<int>(DropCause::refused)] == 2; }));
  forwarder->enqueue("m4");  // the notice goes before it
  // Four accepted: m0, m3, the notice and m4.
  ASSERT_TRUE(waitFor([&] { return accepted().size() >= 4; })) << reports.all();
  forwarder->stop(Clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(accepted(), (std::vector<std::string>{"m0", "m3", "dropped 2", "m4"}));
  EXPECT_EQ(forwarder->dropped(), 2u);
  // m0, m3 and m4: the notice was accepted too but does not count as a message taken.
  EXPECT_EQ(counters.taken, 3u);
  // Two refusals give one report, and a refusal is not an outage, as the last check below
  // confirms.
  EXPECT_EQ(reports.count("the collector refused a message (500 bad message)"), 1u)
      << reports.all();
  EXPECT_EQ(reports.count("2 messages were dropped; the notice of it went out"), 1u);
  EXPECT_EQ(reports.count("queueing up to"), 0u) << reports.all();
}

TEST_F(RelpForwarderTest, AtMostTheWindowWaitsAndASilentSessionSendsItAllAgain) {
  relp.answers = FakeRelpCollector::Answers::none;
  // A short wait for answers makes the silent session fail soon.
  auto forwarder = startRelp(100);
  const std::vector<std::string> messages = numbered(30);
  for (const std::string& m : messages) {
    forwarder->enqueue(m);
  }
  ASSERT_TRUE(waitFor([&] { return reports.count("no answer to a message") == 1; }));
  {
    // The highest count is read and the answers are switched on under one lock, so no send can
    // come between the two.
    std::lock_guard<std::mutex> hold(relp.lock);
    EXPECT_EQ(relp.mostUnanswered, 8u);  // the window, not the queue
    relp.answers = FakeRelpCollector::Answers::all;
  }
  ASSERT_TRUE(waitFor([&] { return accepted().size() >= messages.size(); })) << reports.all();
  forwarder->stop(Clock::now() + std::chrono::seconds(5));
  // The silent collector recorded nothing as accepted, so the messages sent again appear here
  // once.
  EXPECT_EQ(accepted(), messages);  // in order, none lost, none twice
  EXPECT_EQ(counters.taken, messages.size());
  EXPECT_EQ(reports.count("queueing up to"), 1u) << reports.all();
  EXPECT_EQ(reports.count("takes messages again"), 1u) << reports.all();
  EXPECT_EQ(reports.count("not delivered"), 0u) << reports.all();
}

TEST(SyslogUrl, ReadsEachFormAndRefusesWhatIsNoCollectorsAddress) {
  struct Case {
    std::string url;
    bool ok;
    std::string host, port;
  };
  // Among the accepted forms, brackets around an IPv6 address are not part of the host, and ports
  // 1 and 65535 are the ends of the range, with 0 and 65536 refused. The last case gives its
  // length, 13, so that the NUL inside the host reaches the parser instead of ending the string.
  const Case cases[] = {
      {"udp://127.0.0.1:514", true, "127.0.0.1", "514"},
      {"tcp://log.example.com.:6514", true, "log.example.com.", "6514"},
      {"tcp://[::1]:514", true, "::1", "514"},
      {"tcp://[::ffff:10.0.0.1]:1", true, "::ffff:10.0.0.1", "1"},
      {"udp://under_score:65535", true, "under_score", "65535"},
      {"relp://collector.example:2514", true, "collector.example", "2514"},
      {"relp://[::1]:20514", true, "::1", "20514"},
      {"relp://h:0", false, "", ""},
      {"relp://h", false, "", ""},
      {"relp:/h:514", false, "", ""},
      {"relp://h :514", false, "", ""},
      {"tcp://h:0", false, "", ""},
      {"tcp://h:65536", false, "", ""},
      {"tcp://h:514/", false, "", ""},
      {"tcp://:514", false, "", ""},
      {"tcp://[::1]514", false, "", ""},
      {"tcp://[v1.x]:514", false, "", ""},
      {"tcp://[fe80::1%25eth0]:514", false, "", ""},
      {"tcp://::1:514", false, "", ""},
      {"tcp://u@h:514", false, "", ""},
      {"tcp://h%41:514", false, "", ""},
      {"tcp://h\\x:514", false, "", ""},
      {"tcp://010.0.0.1:514", false, "", ""},
      {"tcp://" + std::string(254, 'a') + ":514", false, "", ""},
      {std::string("tcp://a\0b:514", 13), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    SyslogTarget target;
    std::string error;
    EXPECT_EQ(parseSyslogUrl(c.url, target, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(target.host, c.host);
      EXPECT_EQ(target.port, c.port);
    } else {
      // Named, escaped, on one line.
      EXPECT_EQ(error.find_first_of(std::string("\n\r\0", 3)), std::string::npos) << error;
    }
  }
}

TEST(SyslogUrl, TheSocketPathMustFitASocketAddress) {
  if (!collector::transportAvailable(collector::Transport::unixDatagram)) {
    GTEST_SKIP() << "no unix sockets here";
  }
  const std::size_t most = collector::maxSocketPath();
  SyslogTarget target;
  std::string error;
  // The slash and most - 1 letters make a path of exactly the longest length; the next line's is
  // one longer and must be refused with the limit named.
  EXPECT_TRUE(parseSyslogUrl("unix:/" + std::string(most - 1, 'x'), target, error)) << error;
  EXPECT_FALSE(parseSyslogUrl("unix:/" + std::string(most, 'x'), target, error));
  EXPECT_NE(error.find("at most " + std::to_string(most)), std::string::npos) << error;
}

}  // namespace
}  // namespace nox::logserver
