// outputs_test.cpp - the pipeline behind the framer: the level filter in
// front of the outputs, the outputs' calls (write, tick, reopen, stop) as the
// log server makes them, records held for order that outlive the client's
// bytes; the stream output over a file system of the test's own and a
// standard output that may stick; the syslog output over a collector link of
// the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_server.h"
#include "memory_files.h"
#include "stream_output.h"
#include "syslog_output.h"
#include "test_record.h"

namespace nox::logserver {
namespace {

using Clock = std::chrono::steady_clock;

// The UTF-16LE bytes of a whole record, terminator included, as a client
// sends it.
std::string wireRecord(int level, const std::string& message, std::uint32_t processId = 7) {
  // The fields are joined by tabs before the conversion, so each tab also becomes a two-byte unit.
  // The level is the fifth field and the message the last. The terminator is added after the
  // conversion, as the two zero bytes of one zero unit.
  return testing::utf16leOf("LOG_WRITE\t1798761600\t" + std::to_string(processId) + "\t3\t" +
                            std::to_string(level) + "\t.\\src\t12\t" + message) +
         std::string(2, '\0');
}

// Records what the log server asks of it; the text is read during write(),
// while the bytes it views still stand.
struct FakeOutput final : RecordOutput {
  // The server owns its outputs, so what they saw is kept apart from them in a shared object. The
  // fixture holds the other reference and can read it at any time.
  struct Calls {
    std::vector<std::string> messages;  // UTF-8, with the level in front
    int ticks = 0;
    int reopens = 0;
    int stops = 0;
  };
  FakeOutput(std::shared_ptr<Calls> calls, bool takes = true)
      : calls_(std::move(calls)), takes_(takes) {}
  bool write(const RecordView& record, const pipeserver::PeerIdentity&) override {
    // The record is noted before the answer is given, so a record that this output refuses still
    // shows up in messages. toUtf8 makes text of its own here, which matters because
    // record.message views bytes that are overwritten once receive() returns.
    calls_->messages.push_back(std::to_string(record.level) + " " + toUtf8(record.message));
    return takes_;
  }
  void tick(Clock::time_point) override { ++calls_->ticks; }
  void reopen() override { ++calls_->reopens; }
  void stop(Clock::time_point) override { ++calls_->stops; }

 private:
  std::shared_ptr<Calls> calls_;
  const bool takes_;
};

// The server is given the address of counters and a callback that uses the fixture. Each test
// keeps its server in a local variable, so the server is gone before these members are.
class PipelineTest : public ::testing::Test {
 protected:
  // A server over two fake outputs, the second taking nothing when
  // `secondTakes` is false, that keeps the levels in `filter`.
  std::unique_ptr<LogServer> make(LevelRange filter, bool secondTakes = true) {
    std::vector<std::unique_ptr<RecordOutput>> outputs;
    outputs.push_back(std::make_unique<FakeOutput>(first));
    outputs.push_back(std::make_unique<FakeOutput>(second, secondTakes));
    return std::make_unique<LogServer>(
        ServingLimits{}, filter, std::move(outputs),
        [this](const std::string& text) { reports.push_back(text); }, &counters);
  }
  // Hands `bytes` to the server as one piece from connection `id`; the
  // piece is gone after the call, as a read buffer is.
  static void receive(LogServer& server, pipeserver::ConnectionId id, const std::string& bytes) {
    std::vector<char> piece(bytes.begin(), bytes.end());
    server.received(id, piece.data(), piece.size());
    // Overwriting the piece exposes a view kept too long: a record whose text still pointed into
    // it would come out as a run of X instead of its message.
    std::fill(piece.begin(), piece.end(), 'X');
  }

  std::shared_ptr<FakeOutput::Calls> first = std::make_shared<FakeOutput::Calls>();
  std::shared_ptr<FakeOutput::Calls> second = std::make_shared<FakeOutput::Calls>();
  std::vector<std::string> reports;
  ServerCounters counters;
};

// Both ends of the range belong to it. Of the seven levels sent, 2, 3 and 4 pass, while -1, 1, 5
// and 7 are filtered, which gives 3 and 4. The written counter goes up once for a record, not once
// for each output, so two outputs still give 3.
TEST_F(PipelineTest, TheFilterKeepsItsRangeForEveryOutputAndDropsTheRestForAll) {
  LevelRange range;
  range.minimum = 2;
  range.maximum = 4;
  const auto server = make(range);
  server->connected(1, pipeserver::PeerIdentity{});
  std::string piece;
  // All seven records travel in one piece, so a dropped record must not disturb the framing of
  // those behind it.
  for (int level : {-1, 1, 2, 3, 4, 5, 7}) {
    piece += wireRecord(level, "level " + std::to_string(level));
  }
  receive(*server, 1, piece);
  const std::vector<std::string> kept = {"2 level 2", "3 level 3", "4 level 4"};
  EXPECT_EQ(first->messages, kept);
  EXPECT_EQ(second->messages, kept);
  EXPECT_EQ(counters.received, 7u);
  EXPECT_EQ(counters.filtered, 4u);
  EXPECT_EQ(counters.written, 3u);
}

// The second output returns false from write() after noting the record. Its refusal keeps the
// written counter at 0 even though the first output took the same record.
TEST_F(PipelineTest, ARecordThatAnOutputLostIsNotCountedWrittenAndTheOthersStillHaveIt) {
  const auto server = make(LevelRange{}, false);
  server->connected(1, pipeserver::PeerIdentity{});
  receive(*server, 1, wireRecord(6, "one"));
  EXPECT_EQ(first->messages, std::vector<std::string>{"6 one"});
  EXPECT_EQ(second->messages, std::vector<std::string>{"6 one"});
  EXPECT_EQ(counters.written, 0u);
}

TEST_F(PipelineTest, ARecordCutAcrossPiecesReachesTheOutputsWhole) {
  const auto server = make(LevelRange{});
  server->connected(1, pipeserver::PeerIdentity{});
  const std::string bytes =
      wireRecord(6, "a message in \xE6\x97\xA5 three pieces") + wireRecord(5, "and the next");
  // Cuts inside a unit, inside the terminator, and between records.
  const std::size_t cuts[] = {0, 5, 31, bytes.size() / 2 - 1, bytes.size() / 2 + 1, bytes.size()};
  // Six offsets make five pieces, each reaching from one offset to the next. Offsets 5 and 31 are
  // odd and so split a two-byte unit. Since receive() spoils each piece afterwards, the start of a
  // record must have been copied by the time the next piece arrives.
  for (std::size_t i = 0; i + 1 < sizeof cuts / sizeof cuts[0]; ++i) {
    receive(*server, 1, bytes.substr(cuts[i], cuts[i + 1] - cuts[i]));
  }
  EXPECT_EQ(first->messages, (std::vector<std::string>{"6 a message in \xE6\x97\xA5 three pieces",
                                                       "5 and the next"}));
}

// Both connections carry the same verified process, and connection 1 was made first. The record
// from connection 2 therefore waits, and its bytes count as pending, until connection 1 delivers
// its own; then both come out in connection order and nothing stays pending.
TEST_F(PipelineTest, RecordsHeldForOrderKeepTheirTextAfterTheClientsBytesAreGone) {
  const auto server = make(LevelRange{});
  pipeserver::PeerIdentity process;
  process.hasProcessId = true;
  process.processId = 7;
  server->connected(1, process);  // connected first, silent for now
  server->connected(2, process);
  receive(*server, 2, wireRecord(6, "second"));
  EXPECT_TRUE(first->messages.empty()) << "held behind the earlier connection";
  EXPECT_GT(server->pendingBytes(), 0u);
  receive(*server, 1, wireRecord(6, "first"));
  EXPECT_EQ(first->messages, (std::vector<std::string>{"6 first", "6 second"}));
  EXPECT_EQ(server->pendingBytes(), 0u);
}

// requestReopen() reopens nothing by itself; the work is done in a tick. The notice reads the
// first output's count at the moment it is called, so it shows that "begun" precedes that output's
// reopen and "done" follows it. The second tick after the request must not reopen again, and the
// three ticks counted at the end show that stop() adds none.
TEST_F(PipelineTest, TicksReopensAndTheStopReachEveryOutputAndTheNoticeFramesTheReopen) {
  const auto server = make(LevelRange{});
  std::vector<std::string> notices;
  server->onReopen([&](bool done) {
    notices.push_back(std::string(done ? "done" : "begun") + " after " +
                      std::to_string(first->reopens) + " reopens");
  });
  server->tick();
  EXPECT_EQ(first->reopens, 0);
  server->requestReopen();
  server->tick();
  server->tick();
  EXPECT_EQ(notices, (std::vector<std::string>{"begun after 0 reopens", "done after 1 reopens"}));
  server->stop(Clock::now());
  for (const auto& calls : {first, second}) {
    EXPECT_EQ(calls->ticks, 3);
    EXPECT_EQ(calls->reopens, 1);
    EXPECT_EQ(calls->stops, 1);
  }
}

// A standard output whose writer sticks until it is let go, as a pipe that
// nobody reads; it keeps what it wrote.
struct StickyStream {
  // One condition variable serves two waits, the writer's for stuck to clear and the test's for
  // writing to be set. That is why changes are announced with notify_all and each wait checks its
  // own predicate.
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool stuck = false;
    bool writing = false;
    std::string written;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  HeldStream::Write writer() const {
    // The state is captured by shared pointer, so the callback does not depend on the StickyStream
    // object. While it is stuck, the wait gives up the lock, which lets letGo() and written() in.
    // The bytes are appended after the wait, so written() does not show a line that is still
    // stuck.
    return [state = state](const char* bytes, std::size_t size) {
      std::unique_lock<std::mutex> hold(state->lock);
      state->writing = true;
      state->changed.notify_all();
      state->changed.wait(hold, [&] { return !state->stuck; });
      state->written.append(bytes, size);
      state->writing = false;
      return true;
    };
  }
  void stick() {
    std::lock_guard<std::mutex> hold(state->lock);
    state->stuck = true;
  }
  // Call this after stick(). A writer that does not stick sets writing back to false before it
  // returns, so this wait could miss it, and the wait has no time limit.
  void waitUntilWriting() {
    std::unique_lock<std::mutex> hold(state->lock);
    state->changed.wait(hold, [&] { return state->writing; });
  }
  void letGo() {
    std::lock_guard<std::mutex> hold(state->lock);
    state->stuck = false;
    state->changed.notify_all();
  }
  std::string written() {
    std::lock_guard<std::mutex> hold(state->lock);
    return state->written;
  }
};

class StreamOutputTest : public ::testing::Test {
 protected:
  std::unique_ptr<StreamOutput> make(LineFormat format, bool withFile, std::size_t stdoutHold) {
    // The report callback takes a lock because standard output has a writer that may run beside
    // the test's thread.
    auto report = [this](const std::string& text) {
      std::lock_guard<std::mutex> hold(reportLock);
      reports.push_back(text);
    };
    std::unique_ptr<LineFile> file;
    if (withFile) {
      file = std::make_unique<LineFile>(1 << 20, Rotation{}, report, files);
      std::string error;
      // This is EXPECT_TRUE because ASSERT_TRUE returns without a value and so cannot stand in a
      // function that returns one.
      EXPECT_TRUE(file->open("out.log", error)) << error;
    }
    auto standardOutput =
        std::make_unique<HeldStream>("standard output", stdoutHold, stream.writer(), report);
    return std::make_unique<StreamOutput>(format, "web1", std::move(file),
                                          std::move(standardOutput), report, &counters);
  }
  // Time 86400 is exactly one day after the epoch, hence 1970-01-02 00:00:00 in the expected
  // lines. Callers pass the view of a temporary record that dies at the end of the statement, so
  // write() must have taken what it needs before it returns.
  static testing::TestRecord record(const std::string& message) {
    testing::TestRecord r;
    r.view.time = 86400;
    r.view.processId = 9;
    r.view.threadId = 3;
    r.view.level = 6;
    r.view.line = 12;
    r.setSource("src");
    r.setMessage(message);
    return r;
  }
  // Standard output's count of lines dropped for a full hold, read from the
  // counters' JSON line.
  unsigned long long standardOutputDrops() const {
    const std::string json = counters.json("now");
    const std::size_t output = json.find("\"output\":\"standard output\"");
    // The search starts at the output's name, so the count of another output listed earlier is not
    // taken by mistake. An output or cause that is absent from the JSON reads as 0 drops.
    const std::size_t cause = json.find("\"queue_full\":", output);
    if (output == std::string::npos || cause == std::string::npos) {
      return 0;
    }
    // 13 is the length of the key with its two quotes and the colon; stoull then stops at the
    // first character that is no digit.
    return std::stoull(json.substr(cause + 13));
  }

  testing::MemoryFiles files;
  StickyStream stream;
  ServerCounters counters;
  std::mutex reportLock;
  std::vector<std::string> reports;
};

// The peer is empty, so the process shows as "?" and the record's own number stands as claimed.
// The LF inside the second message is written as a backslash and an n, which keeps one record on
// one line.
TEST_F(StreamOutputTest, LinesWaitForTheRoundsEndThenGoToTheFileAndStandardOutputAlike) {
  const auto output = make(LineFormat::text, true, 1 << 20);
  ASSERT_TRUE(output->write(record("one").view, {}));
  ASSERT_TRUE(output->write(record("two\nlines").view, {}));
  EXPECT_EQ(files.files["out.log"], "") << "the batch is written at the round's end";
  output->tick(Clock::now());
  const std::string expected =
      "1970-01-02 00:00:00Z process=? claimed=9 thread=3 level=6 source=src line=12 "
      "message=one\n"
      "1970-01-02 00:00:00Z process=? claimed=9 thread=3 level=6 source=src line=12 "
      "message=two\\nlines\n";
  EXPECT_EQ(files.files["out.log"], expected);
  // The file is complete after the tick, but standard output is written by its own writer. The
  // deadline ten seconds ahead gives that writer time to finish before its text is compared.
  output->stop(Clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(stream.written(), expected);
}

// No tick is made in the loop, so the file can fill only from within write(). Each line is 4000
// bytes of message and a prefix of under 100, so a batch written as soon as it reaches its bound
// overshoots by less than one line, well under 5000. The limit of 1000 lines ends the loop if
// nothing is ever written.
TEST_F(StreamOutputTest, ABatchBeyondItsBoundIsWrittenWithinTheRound) {
  const auto output = make(LineFormat::text, true, 1 << 20);
  const std::string message(4000, 'm');
  std::size_t lines = 0;
  while (files.files["out.log"].empty()) {
    ASSERT_TRUE(output->write(record(message).view, {}));
    ++lines;
    ASSERT_LT(lines, 1000u);
  }
  EXPECT_GE(files.files["out.log"].size(), StreamOutput::kBatchBytes);
  EXPECT_LT(files.files["out.log"].size(), StreamOutput::kBatchBytes + 5000);
  output->stop(Clock::now());
}

TEST_F(StreamOutputTest, JsonLinesInBothPlaces) {
  const auto output = make(LineFormat::json, true, 1 << 20);
  ASSERT_TRUE(output->write(record("caf\xC3\xA9").view, {}));
  // There was no tick, so stop() itself has to write the waiting batch to both places.
  output->stop(Clock::now() + std::chrono::seconds(10));
  const std::string expected =
      R"({"time":"1970-01-02T00:00:00Z","pid":9,"thread":3,"level":6,"source":"src",)"
      R"("line":12,"message":"caf\u00e9","host":"web1"})"
      "\n";
  EXPECT_EQ(files.files["out.log"], expected);
  EXPECT_EQ(stream.written(), expected);
}

TEST_F(StreamOutputTest, AStuckStandardOutputHoldsBackNeitherTheFileNorTheWriter) {
  constexpr std::size_t kHold = 4096;
  const auto output = make(LineFormat::text, true, kHold);
  stream.stick();
  ASSERT_TRUE(output->write(record("first").view, {}));
  output->tick(Clock::now());
  stream.waitUntilWriting();  // the writer has the first line and sticks
  // Far more than standard output holds: every line still reaches the file,
  // and no call waits.
  const auto start = Clock::now();
  // A line here takes 92 to 94 bytes, so the 200 lines come to about 18,700 bytes, over four times
  // the hold of 4096. The writer is let go after the loop, so a call that waited for it would hang
  // or break the time limit.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(output->write(record("line " + std::to_string(i)).view, {}));
    output->tick(Clock::now());
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  const std::string& file = files.files["out.log"];
  EXPECT_EQ(static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')), 201u);
  EXPECT_NE(file.find("message=line 199\n"), std::string::npos);
  const unsigned long long dropped = standardOutputDrops();
  EXPECT_GT(dropped, 0u) << counters.json("now");
  stream.letGo();
  output->stop(Clock::now() + std::chrono::seconds(10));
  // What standard output had room for came out in order; the rest was
  // counted.
  const std::string written = stream.written();
  // Every line was either written or counted as dropped. With the first line there are 201, and
  // none is added after the drops were read, so the two numbers must add up to that.
  EXPECT_EQ(static_cast<unsigned long long>(std::count(written.begin(), written.end(), '\n')),
            201u - dropped);
  EXPECT_EQ(written.compare(0, written.find('\n') + 1, file, 0, file.find('\n') + 1), 0);
}

TEST_F(StreamOutputTest, AReopenOpensTheFileAgain) {
  const auto output = make(LineFormat::text, true, 1 << 20);
  ASSERT_TRUE(output->write(record("before").view, {}));
  // The tick puts the first line into the file while it still has its old name. The line written
  // after the reopen must then appear in the new file and not follow the moved one.
  output->tick(Clock::now());
  // logrotate moves the file away; the reopen makes a new one.
  std::string error;
  ASSERT_TRUE(files.moveReplacing("out.log", "out.log.1", error));
  output->reopen();
  ASSERT_TRUE(output->write(record("after").view, {}));
  output->stop(Clock::now() + std::chrono::seconds(10));
  EXPECT_NE(files.files["out.log.1"].find("message=before\n"), std::string::npos);
  EXPECT_EQ(files.files["out.log.1"].find("message=after"), std::string::npos);
  EXPECT_NE(files.files["out.log"].find("message=after\n"), std::string::npos);
}

// A collector link that keeps every datagram.
class KeepingLink final : public collector::CollectorLink {
 public:
  // The output owns the link, so the datagrams are kept in a vector shared with the test. The lock
  // is held by reference and must outlive the link; the test declares it before the output.
  explicit KeepingLink(std::shared_ptr<std::vector<std::string>> kept, std::mutex& lock)
      : kept_(std::move(kept)), lock_(lock) {}
  collector::SendResult send(const std::string& bytes, unsigned, std::string&) override {
    std::lock_guard<std::mutex> hold(lock_);
    kept_->push_back(bytes);
    return collector::SendResult::sent;
  }
  collector::LinkState check(std::string&) override { return collector::LinkState::alive; }

 private:
  std::shared_ptr<std::vector<std::string>> kept_;
  std::mutex& lock_;
};

TEST(SyslogOutput, EachRecordReachesTheCollectorAsOneMessageInUtf8) {
  std::mutex lock;
  auto kept = std::make_shared<std::vector<std::string>>();
  SyslogTarget target;
  std::string error;
  ASSERT_TRUE(parseSyslogUrl("udp://127.0.0.1:514", target, error)) << error;
  SyslogHeader header;
  header.hostName = "web1";
  std::vector<std::string> reports;
  // The last argument makes the link, so the messages go to KeepingLink and not to the address in
  // the URL.
  SyslogOutput output(
      target, header, ForwarderLimits{}, [&](const std::string& text) { reports.push_back(text); },
      nullptr, [&](std::string&) { return std::make_unique<KeepingLink>(kept, lock); });
  testing::TestRecord r;
  r.view.time = 1798761600;
  r.view.processId = 42;
  r.view.level = 3;
  r.setSource("src");
  r.setMessage("[][app.exe]\xE6\x97\xA5 text");
  ASSERT_TRUE(output.write(r.view, {}));
  r.setMessage("second");
  ASSERT_TRUE(output.write(r.view, {}));
  output.stop(Clock::now() + std::chrono::seconds(10));
  // This guard is declared after the output and so is released before the output is destroyed. A
  // sender still in send() could then take the lock and finish.
  std::lock_guard<std::mutex> hold(lock);
  ASSERT_EQ(kept->size(), 2u);
  // The number in angle brackets is the syslog priority, facility times 8 plus severity: 16 * 8 +
  // 3 = 131, with the record's level 3 as severity. The name app.exe comes from the second bracket
  // of the message, and 42 is the record's process. The 45 bytes end with the first letter of the
  // next field.
  EXPECT_EQ((*kept)[0].substr(0, 45), "<131>1 2027-01-01T00:00:00Z web1 app.exe 42 L");
  // Eight bytes are three for the kanji in UTF-8 and five for the space and the word after it.
  EXPECT_EQ((*kept)[0].substr((*kept)[0].size() - 8), "\xE6\x97\xA5 text");
  EXPECT_EQ((*kept)[1].substr((*kept)[1].size() - 6), "second");
}

}  // namespace
}  // namespace nox::logserver
