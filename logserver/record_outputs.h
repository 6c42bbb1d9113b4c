// record_outputs.h - where the log server's records go: the outputs behind
// one interface, the level filter in front of them, and their options (read
// by the option table, options.cpp):
//
//   --format text|json   the line on standard output and in --out: today's
//                        readable line, or one JSON object (record_json.h)
//   --syslog URL         forward every record to a collector as RFC 5424
//                        (syslog_message.h); repeatable; udp://HOST:PORT,
//                        tcp://HOST:PORT, relp://HOST:PORT or unix:PATH
//   --facility NAME|N    the syslog facility (default local0)
//   --syslog-queue N     messages queued per collector while it is away
//                        (default 10000)
//   --min-level N        keep records whose level is N or more: levels run as
//   --max-level N        syslog severities, so a smaller level is more severe
//                        (0 emergency ... 6 info, 7 debug); --max-level 4
//                        keeps warnings and what is worse
//
// The outputs: the stream output (stream_output.h: standard output and the
// --out file, in one format) and one syslog output per collector
// (syslog_output.h). A record that the filter drops goes nowhere: no line,
// no forwarding.
#ifndef NOX_LOGSERVER_RECORD_OUTPUTS_H
#define NOX_LOGSERVER_RECORD_OUTPUTS_H

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "log_record.h"
#include "syslog_forwarder.h"
#include "syslog_message.h"

namespace nox::logserver {

enum class LineFormat { text, json };

struct OutputOptions {
  LineFormat format = LineFormat::text;
  std::vector<SyslogTarget> collectors;
  int facility = kLocal0;
  std::size_t queueMessages = 10000;
  std::int32_t minLevel = std::numeric_limits<std::int32_t>::min();
  std::int32_t maxLevel = std::numeric_limits<std::int32_t>::max();
};

// False with `error` when the options do not fit together (a level range
// that keeps no record).
bool checkOutputOptions(const OutputOptions& options, std::string& error);

// The level filter: the records whose level lies in [minimum, maximum].
struct LevelRange {
  std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
  std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
  bool keeps(std::int32_t level) const { return level >= minimum && level <= maximum; }
};
LevelRange levelRangeOf(const OutputOptions& options);

// One place that records go to, driven by the log server on its loop's
// thread. An output never waits on what it writes to: what is slow or stuck
// waits in the output's own bounded queue, on a thread of its own.
class RecordOutput {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~RecordOutput() = default;

  // Takes one record that the filter kept, from `origin`. The record's text
  // views bytes that are gone after the call: what the output keeps, it
  // converts or copies now. False when the record was lost to it (out of
  // memory; reported).
  virtual bool write(const RecordView& record, const pipeserver::PeerIdentity& origin) = 0;
  // At the end of every round of the loop, and at least every few tens of
  // milliseconds: writes what the round gathered, tries again what waits.
  virtual void tick(Clock::time_point now) = 0;
  // Opens again what the output writes to, where that is a file (after
  // logrotate moved it away).
  virtual void reopen() {}
  // Takes no more records: writes what is left until `deadline`, then
  // reports what was not written.
  virtual void stop(Clock::time_point deadline) = 0;
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RECORD_OUTPUTS_H
