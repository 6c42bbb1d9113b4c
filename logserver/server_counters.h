// server_counters.h - what the log server received, wrote and lost, counted
// where it happens (from any thread, without a lock) and read as one JSON
// line: on SIGUSR1 (Windows: --stats), at the stop, and in short in the
// status that systemd shows.
//
// A record is received once its bytes are whole; then it is filtered out by
// the level range, or written (handed to standard output and --out), or lost
// for a cause. Each output (the --out file, each syslog collector) counts
// what it took, what it lost and for what cause, and how much waits in its
// queue now.
#ifndef NOX_LOGSERVER_SERVER_COUNTERS_H
#define NOX_LOGSERVER_SERVER_COUNTERS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace nox::logserver {

// Why a record (or its line, or its message) was lost; the index of the
// `dropped` arrays.
enum class DropCause {
  queueFull,      // a collector's queue had no room
  diskFull,       // the --out file refused lines and the hold buffer had no room
  oversized,      // the record, or its message, was beyond the limit
  clientTooSlow,  // the client did not finish its record in time
  malformed,      // the bytes were not a record
  refused,        // a collector answered that it did not take the message (RELP)
  count
};
constexpr std::size_t kDropCauses = static_cast<std::size_t>(DropCause::count);

using Counter = std::atomic<std::uint64_t>;

struct OutputCounters {
  explicit OutputCounters(std::string outputName, const char* unit)
      : name(std::move(outputName)), queueUnit(unit) {}
  const std::string name;       // "file", or "syslog " and the collector's URL
  const char* const queueUnit;  // what `queued` counts: "bytes" or "messages"
  Counter taken{0};             // lines or messages the output accepted
  Counter dropped[kDropCauses] = {};
  Counter queued{0};  // waiting now
  void drop(DropCause cause) { ++dropped[static_cast<std::size_t>(cause)]; }
};

class ServerCounters {
 public:
  Counter received{0};
  Counter written{0};
  Counter filtered{0};
  Counter clientsServed{0};   // connections accepted
  Counter clientsDropped{0};  // connections the server ended (idle, too slow, too large)
  Counter clientsNow{0};
  // The clients' records pending within --memory-budget (log_server.h),
  // bytes: now and the most so far.
  Counter pendingBytes{0};
  Counter peakPendingBytes{0};
  void drop(DropCause cause) { ++dropped_[static_cast<std::size_t>(cause)]; }

  // A new output's counters, which stay where they are as long as this
  // object lives. Before serving: not safe beside json().
  OutputCounters& addOutput(std::string name, const char* queueUnit);

  // One JSON object on one line, no line feed: {"event":EVENT,...}.
  std::string json(const char* event) const;
  // The short form for systemd's STATUS=.
  std::string summary() const;

 private:
  Counter dropped_[kDropCauses] = {};
  std::deque<OutputCounters> outputs_;
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_SERVER_COUNTERS_H
