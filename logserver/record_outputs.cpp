// record_outputs.cpp - options, filter and the hand-over to each output.
#include "record_outputs.h"

#include <chrono>
#include <ctime>
#include <new>

#include "record_json.h"

namespace nox::logserver {

bool checkOutputOptions(const OutputOptions& options, std::string& error) {
  if (options.minLevel > options.maxLevel) {
    error = "--min-level is above --max-level: no record would be kept";
    return false;
  }
  return true;
}

std::unique_ptr<RecordOutputs> RecordOutputs::create(const OutputOptions& options, Reporter report,
                                                     std::string& error, ServerCounters* counters) {
  if (!checkOutputOptions(options, error)) {
    return nullptr;
  }
  return std::unique_ptr<RecordOutputs>(new RecordOutputs(options, std::move(report), counters));
}

RecordOutputs::RecordOutputs(const OutputOptions& options, Reporter report,
                             ServerCounters* counters)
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
    OutputCounters* counted =
        counters ? &counters->addOutput("syslog " + target.url, "messages") : nullptr;
    forwarders_.push_back(
        std::make_unique<SyslogForwarder>(target, limits, notice, report_, counted));
  }
}

RecordOutputs::~RecordOutputs() { stop(0); }

bool RecordOutputs::deliver(const LogRecord& record, const pipeserver::PeerIdentity& origin,
                            std::string& line) {
  if (!keeps(record)) {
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

bool RecordOutputs::keeps(const LogRecord& record) const {
  return record.level >= options_.minLevel && record.level <= options_.maxLevel;
}

void RecordOutputs::stop(unsigned graceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (const auto& forwarder : forwarders_) {
    forwarder->stop(deadline);
  }
}

}  // namespace nox::logserver
