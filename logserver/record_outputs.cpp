// record_outputs.cpp - options, filter and the hand-over to each output.
#include "record_outputs.h"

#include <chrono>
#include <ctime>
#include <new>

#include "decimal_number.h"
#include "record_json.h"

namespace nox::logserver {

const char kOutputOptionsUsage[] =
    "       [--format text|json] [--syslog URL]... [--facility NAME|N]\n"
    "       [--syslog-queue N] [--min-level N] [--max-level N]\n"
    "  URL: udp://HOST:PORT, tcp://HOST:PORT or unix:PATH\n"
    "  levels as syslog severities: 0 emergency, 1 alert, 2 critical, 3 error,\n"
    "  4 warning, 5 notice, 6 info, 7 debug (below 0 as 0, above 7 as 7)\n";

bool isOutputOption(const std::string& name) {
  // Every option of this file; each takes one value.
  static const char* const kNames[] = {"--format",       "--syslog",    "--facility",
                                       "--syslog-queue", "--min-level", "--max-level"};
  for (const char* known : kNames) {
    if (name == known) {
      return true;
    }
  }
  return false;
}

bool setOutputOption(OutputOptions& options, const std::string& name, const std::string& value,
                     std::string& error) {
  std::int64_t number = 0;
  if (name == "--format") {
    if (value != "text" && value != "json") {
      error = "--format takes text or json, not '" + value + "'";
      return false;
    }
    options.format = value == "json" ? LineFormat::json : LineFormat::text;
  } else if (name == "--syslog") {
    SyslogTarget target;
    if (!parseSyslogUrl(value, target, error)) {
      return false;
    }
    options.collectors.push_back(target);
  } else if (name == "--facility") {
    if (!parseFacility(value, options.facility)) {
      error = "unknown facility '" + value + "'";
      return false;
    }
  } else if (name == "--syslog-queue") {
    if (!parseDecimal(value, 1, 10000000, number)) {
      error = "--syslog-queue takes a number from 1 to 10000000";
      return false;
    }
    options.queueMessages = static_cast<std::size_t>(number);
  } else if (name == "--min-level" || name == "--max-level") {
    if (!parseDecimal(value, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), number)) {
      error = name + " takes a 32-bit signed number, not '" + value + "'";
      return false;
    }
    (name == "--min-level" ? options.minLevel : options.maxLevel) =
        static_cast<std::int32_t>(number);
  } else {
    error = "unknown option " + name;
    return false;
  }
  return true;
}

std::unique_ptr<RecordOutputs> RecordOutputs::create(const OutputOptions& options, Reporter report,
                                                     std::string& error) {
  (void)error;  // every check of the options is the option parser's
  return std::unique_ptr<RecordOutputs>(new RecordOutputs(options, std::move(report)));
}

RecordOutputs::RecordOutputs(const OutputOptions& options, Reporter report)
    : options_(options), report_(std::move(report)) {
  header_.facility = options.facility;
  header_.hostName = collector::hostName();
  ForwarderLimits limits;
  limits.maxMessages = options.queueMessages;
  const SyslogHeader header = header_;
  for (const SyslogTarget& target : options.collectors) {
    auto notice = [header](std::uint64_t dropped) {
      return formatDropNotice(dropped, static_cast<std::int32_t>(std::time(nullptr)),
                              collector::processId(), header);
    };
    forwarders_.push_back(std::make_unique<SyslogForwarder>(target, limits, notice, report_));
  }
}

RecordOutputs::~RecordOutputs() { stop(0); }

bool RecordOutputs::deliver(const LogRecord& record, const RecordOrigin& origin,
                            std::string& line) {
  if (record.level < options_.minLevel || record.level > options_.maxLevel) {
    return false;
  }
  try {
    if (!forwarders_.empty()) {
      const std::string message = formatSyslogMessage(record, origin, header_);
      for (const auto& forwarder : forwarders_) {
        forwarder->enqueue(message);
      }
    }
    line = options_.format == LineFormat::json ? formatJsonLine(record, origin, header_.hostName)
                                               : formatLogLine(record, origin);
    return true;
  } catch (const std::bad_alloc&) {
    // A record too large for the memory left is lost, not the server.
    report_("out of memory: a record was dropped");
    return false;
  }
}

void RecordOutputs::stop(unsigned graceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (const auto& forwarder : forwarders_) {
    forwarder->stop(deadline);
  }
}

}  // namespace nox::logserver
