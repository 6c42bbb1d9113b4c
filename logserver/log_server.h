// log_server.h - the log server's pipeline, served by one connection loop
// (logserver/system/connection_loop.h):
//
//   connection loop -> framer (per client) -> parse in place -> order (per
//     process) -> level filter -> each output (record_outputs.h):
//       stream output (stream_output.h): line -> batch -> --out file
//         (line_file.h), then standard output (held_stream.h)
//       syslog output, one per collector (syslog_output.h): message ->
//         the collector's queue -> its sender (syslog_forwarder.h)
//
// Threads:
// - the loop thread: reads every client, frames, parses, orders, filters,
//   hands each record to the outputs, writes the stream output's batch (the
//   --out file too), and runs the timer (tick) that drops late and idle
//   clients, ticks the outputs (which retry the file) and reopens them;
// - the control thread (logserver.cpp): waits for stop and reopen requests
//   and hands them to the loop (stop through the pipe server, reopen through
//   requestReopen());
// - standard output's writer (held_stream.h);
// - one sender per syslog collector (syslog_forwarder.h).
//
// Queues and their policies:
// - the clients' pending bytes: records begun and not yet ended, and records
//   held for order, all clients together within the memory budget; beyond
//   it reading waits, so the clients' writes wait in the system;
// - the order hold: a client's records (a copy of their bytes) wait while an
//   earlier connection of the same process that has sent no record yet has
//   bytes not yet read, or is younger than a short grace (a client writes as
//   soon as it is connected; on Windows, where the loop cannot see bytes at
//   once, the grace is the idle limit); never beyond that connection's idle
//   limit or record deadline, when it is dropped;
// - the stream output's batch: the lines of one round of the loop, written
//   at its end;
// - the --out file's hold (line_file.h): bounded; a full disk's lines wait,
//   beyond the bound they are dropped and counted;
// - standard output's hold (held_stream.h): bounded; a stuck reader's lines
//   are dropped and counted, and nothing else waits for it;
// - each collector's queue (syslog_forwarder.h): bounded by --syslog-queue,
//   the oldest dropped and announced.
//
// A record is parsed where the framer holds its bytes; only a record held
// for order is copied, and each output converts the text once, into what it
// writes.
//
// At the cap of connections (--instances), a new client is served and the
// client idle longest is dropped.
#ifndef NOX_LOGSERVER_LOG_SERVER_H
#define NOX_LOGSERVER_LOG_SERVER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "log_record.h"
#include "logserver/system/connection_loop.h"
#include "record_framer.h"
#include "record_outputs.h"
#include "server_counters.h"

namespace nox::logserver {

struct ServingLimits {
  unsigned maxConnections = 256;  // --instances
  // A client silent this long between records is dropped, and so is one
  // whose record is not complete this long after its first byte.
  unsigned idleLimitMs = 2000;
  unsigned recordDeadlineMs = 2000;
  std::size_t memoryBudget = 64 * 1024 * 1024;  // --memory-budget
};

class LogServer final : public pipeserver::ConnectionHandler {
 public:
  using Reporter = std::function<void(const std::string&)>;
  using Clock = std::chrono::steady_clock;

  // Told before a reopen of the --out file (false) and after it (true).
  using ReopenNotice = std::function<void(bool done)>;

  // The records that `filter` keeps go to each of `outputs`, in their
  // order. `counters` (server_counters.h) may be null: then nothing is
  // counted; it must outlive the server.
  LogServer(const ServingLimits& limits, LevelRange filter,
            std::vector<std::unique_ptr<RecordOutput>> outputs, Reporter report,
            ServerCounters* counters = nullptr);

  // Before serve(): `notice` is told around every reopen.
  void onReopen(ReopenNotice notice) { reopenNotice_ = std::move(notice); }

  // Serves `loop` until its server is stopped; the records that its
  // clients still held for order go to the outputs.
  void serve(pipeserver::ConnectionLoop& loop);
  // After serve(): the outputs write what they still hold until `deadline`.
  void stop(Clock::time_point deadline);

  // From any thread: the outputs are reopened at the next tick (and the
  // notice told, also without a file).
  void requestReopen() { reopenDue_ = true; }

  // For the benchmark and the tests: bytes pending now and at most.
  std::size_t pendingBytes() const { return pending_; }
  std::size_t peakPendingBytes() const { return peakPending_; }

  // pipeserver::ConnectionHandler, on the loop's thread.
  void connected(pipeserver::ConnectionId id, const pipeserver::PeerIdentity& peer) override;
  void received(pipeserver::ConnectionId id, const char* bytes, std::size_t size) override;
  void oversized(pipeserver::ConnectionId id) override;
  void disconnected(pipeserver::ConnectionId id, bool failed) override;
  void acceptFailed(const std::string& cause) override;
  void tick() override;
  bool mayRead() const override { return pending_ < limits_.memoryBudget; }

 private:
  struct Client {
    Client(const ServingLimits& limits)
        : framer(kMaxRecordBytes, limits.idleLimitMs, limits.recordDeadlineMs) {}
    RecordFramer framer;
    pipeserver::PeerIdentity peer;
    Clock::time_point lastActive;
    bool released = false;  // its records go out at once
  };
  // A connection in its process's order that is not yet released.
  struct Waiting {
    pipeserver::ConnectionId id = 0;
    pipeserver::PeerIdentity peer;
    Clock::time_point accepted;
    bool sent = false;              // it sent a record: those after it may follow
    bool ended = false;             // it is gone; only its held records remain
    std::vector<std::string> held;  // the bytes of its records, in order
    std::size_t heldBytes = 0;
  };

  void handleRecord(pipeserver::ConnectionId id, Client& client, std::string_view bytes);
  void emit(const RecordView& record, const pipeserver::PeerIdentity& origin);
  // Ends `id` (by the loop when `endConnection`), reporting `why` unless empty.
  void drop(pipeserver::ConnectionId id, const std::string& why, bool endConnection);
  void forget(pipeserver::ConnectionId id);
  Waiting* waitingOf(pipeserver::ConnectionId id, std::uint32_t processId);
  // Whether `waiting` holds back the records of later connections.
  bool holdsBack(const Waiting& waiting, Clock::time_point now) const;
  // Emits the held records that nothing earlier holds back any more.
  void release(std::uint32_t processId, Clock::time_point now);
  void shedLongestIdle(pipeserver::ConnectionId keep);
  void checkDeadlines(Clock::time_point now);
  // Counts a lost record, when counting.
  void count(DropCause cause);
  void addPending(std::size_t before, std::size_t after);

  const ServingLimits limits_;
  const LevelRange filter_;
  const std::vector<std::unique_ptr<RecordOutput>> outputs_;
  const Reporter report_;
  ServerCounters* const counters_;
  ReopenNotice reopenNotice_;
  pipeserver::ConnectionLoop* loop_ = nullptr;
  std::unordered_map<pipeserver::ConnectionId, Client> clients_;
  // Per process id: its connections not yet released, in the order of
  // acceptance.
  std::unordered_map<std::uint32_t, std::deque<Waiting>> order_;
  std::size_t pending_ = 0;
  std::size_t peakPending_ = 0;
  std::atomic<bool> reopenDue_{false};
  Clock::time_point nextCheck_{};
  // Accept failures: the cause reported for the outage under way.
  std::string acceptOutage_;
  std::uint64_t acceptFailures_ = 0;
  // Clients dropped at the cap since the last report.
  std::uint64_t shed_ = 0;
  bool shedReported_ = false;
  Clock::time_point lastShed_{};
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_LOG_SERVER_H
