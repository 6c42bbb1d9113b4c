// The log server's standard output writer (held_stream.h) over a stream that
// can be made to stop taking bytes: the server never waits for it, what it
// cannot take is dropped whole and counted, each outage is reported at its
// start and with its count at its end, and a stop ends by its deadline even
// while the stream is stuck.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "held_stream.h"

namespace nox {
namespace {

using logserver::HeldStream;
using Clock = std::chrono::steady_clock;

// A stream that takes bytes only while it is open.
class Gate {
 public:
  bool write(const char* bytes, std::size_t size) {
    std::unique_lock<std::mutex> hold(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
    taken_.append(bytes, size);
    changed_.notify_all();
    return true;
  }
  // Waits until a writer is inside write(), stuck there while the gate is
  // shut.
  bool waitUntilEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  bool waitFor(std::size_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10),
                             [&] { return taken_.size() >= bytes; });
  }
  std::string taken() {
    std::lock_guard<std::mutex> hold(lock_);
    return taken_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  bool entered_ = false;
  std::string taken_;
};

struct Reports {
  std::mutex lock;
  std::vector<std::string> texts;
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> hold(lock);
    return texts;
  }
};

TEST(HeldStream, AStuckStreamCostsThePusherNothingAndItsDroppedLinesAreCountedAndReported) {
  // Shared, so that a writer still stuck at the end may outlive the test.
  auto gate = std::make_shared<Gate>();
  auto reports = std::make_shared<Reports>();
  const std::string line = std::string(99, 'x') + "\n";  // 100 bytes
  HeldStream stream(
      "standard output", 1000, [gate](const char* b, std::size_t n) { return gate->write(b, n); },
      [reports](const std::string& text) {
        std::lock_guard<std::mutex> hold(reports->lock);
        reports->texts.push_back(text);
      });
  // The writer takes the first line and gets stuck in it (waited for: a
  // writer slow to start would take several lines at once); ten more fill
  // the hold; every line beyond is dropped at once.
  stream.push(line);
  ASSERT_TRUE(gate->waitUntilEntered());
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 40; ++i) {
    stream.push(line);
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  // Ten lines fit into the hold, beside the one that the writer may have
  // taken already.
  EXPECT_GE(stream.dropped(), 30u);
  EXPECT_LE(stream.dropped(), 31u);
  stream.tick();
  ASSERT_EQ(reports->all().size(), 1u);
  EXPECT_NE(reports->all()[0].find("standard output does not take lines"), std::string::npos)
      << reports->all()[0];
  stream.tick();  // once per outage
  EXPECT_EQ(reports->all().size(), 1u);

  gate->open();
  const std::uint64_t dropped = stream.dropped();
  ASSERT_TRUE(gate->waitFor((41 - dropped) * line.size()));
  for (int i = 0; i < 100 && reports->all().size() < 2; ++i) {
    stream.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(reports->all().size(), 2u);
  EXPECT_NE(reports->all()[1].find("takes lines again; " + std::to_string(dropped) + " lines"),
            std::string::npos)
      << reports->all()[1];
  // Whole lines only.
  EXPECT_EQ(gate->taken().size(), (41 - dropped) * line.size());
  for (std::size_t at = 99; at < gate->taken().size(); at += 100) {
    ASSERT_EQ(gate->taken()[at], '\n') << at;
  }
  stream.stop(Clock::now() + std::chrono::seconds(5));
}

TEST(HeldStream, AStopEndsByItsDeadlineWhileTheStreamIsStuckAndSaysWhatIsLeft) {
  auto gate = std::make_shared<Gate>();  // never opened
  auto reports = std::make_shared<Reports>();
  auto stream = std::make_unique<HeldStream>(
      "standard output", 1000, [gate](const char* b, std::size_t n) { return gate->write(b, n); },
      [reports](const std::string& text) {
        std::lock_guard<std::mutex> hold(reports->lock);
        reports->texts.push_back(text);
      });
  for (int i = 0; i < 5; ++i) {
    stream->push("line\n");
  }
  const Clock::time_point start = Clock::now();
  stream->stop(start + std::chrono::milliseconds(200));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  const std::vector<std::string> said = reports->all();
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.back().find("not written at the end"), std::string::npos) << said.back();
  stream.reset();  // leaves the stuck writer behind; it holds only shared state
}

TEST(HeldStream, AStreamThatFailsForGoodDropsItsLinesAndSaysSo) {
  auto reports = std::make_shared<Reports>();
  HeldStream stream(
      "standard output", 1000, [](const char*, std::size_t) { return false; },
      [reports](const std::string& text) {
        std::lock_guard<std::mutex> hold(reports->lock);
        reports->texts.push_back(text);
      });
  stream.push("a\n");
  for (int i = 0; i < 100 && stream.dropped() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stream.push("b\n");
  EXPECT_GE(stream.dropped(), 1u);
  stream.tick();
  ASSERT_EQ(reports->all().size(), 1u);
  EXPECT_NE(reports->all()[0].find("failed"), std::string::npos) << reports->all()[0];
}

}  // namespace
}  // namespace nox
