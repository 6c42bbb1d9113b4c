// record_outputs.h - what the log server does with a parsed record beside
// printing it: the line's format, the level filter, and forwarding to
// syslog collectors. Options (read by the option table, options.cpp):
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
// A record that the filter drops goes nowhere: no line, no forwarding.
#ifndef NOX_LOGSERVER_RECORD_OUTPUTS_H
#define NOX_LOGSERVER_RECORD_OUTPUTS_H

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "log_record.h"
#include "record_origin.h"
#include "server_counters.h"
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

class RecordOutputs {
 public:
  using Reporter = std::function<void(const std::string&)>;
  // Null with `error` set when the options do not fit together.
  // `counters` (may be null; it outlives the outputs) gets one output per
  // collector.
  static std::unique_ptr<RecordOutputs> create(const OutputOptions& options, Reporter report,
                                               std::string& error,
                                               ServerCounters* counters = nullptr);
  ~RecordOutputs();

  // Hands a record to the outputs: queues it to every collector and sets
  // `line` to its line for standard output and --out. False when the level
  // filter drops the record (then nothing is done). Never waits on a
  // collector.
  bool deliver(const LogRecord& record, const pipeserver::PeerIdentity& origin, std::string& line);
  // True when the level filter keeps `record`.
  bool keeps(const LogRecord& record) const;

  // Gives the collectors up to `graceMs` to take what is queued, then stops
  // forwarding.
  void stop(unsigned graceMs);

 private:
  RecordOutputs(const OutputOptions& options, Reporter report, ServerCounters* counters);

  const OutputOptions options_;
  const Reporter report_;
  SyslogHeader header_;
  std::vector<std::unique_ptr<SyslogForwarder>> forwarders_;
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RECORD_OUTPUTS_H
