// syslog_output.cpp - a record as a message for one collector.
#include "syslog_output.h"

#include <ctime>
#include <new>

namespace nox::logserver {

// Members are set up in the order the class declares them, so report_ already holds the moved
// reporter when forwarder_ is given it.
SyslogOutput::SyslogOutput(const SyslogTarget& target, const SyslogHeader& header,
                           ForwarderLimits limits, Reporter report, ServerCounters* counters,
                           SyslogForwarder::Connector connect)
    : header_(header),
      report_(std::move(report)),
      forwarder_(
          target, limits,
          [header](std::uint64_t dropped) {
            // The lambda keeps its own copy of the header, since it is called after the
            // constructor's arguments are gone. The time is that of the notice, not of the drops.
            return formatDropNotice(dropped, static_cast<std::int32_t>(std::time(nullptr)),
                                    collector::processId(), header);
          },
          report_, counters ? &counters->addOutput("syslog " + target.url, "messages") : nullptr,
          std::move(connect)) {}

// Returns true even when the full queue dropped the message: the forwarder counts and announces
// those drops itself.
bool SyslogOutput::write(const RecordView& record, const pipeserver::PeerIdentity& origin) {
  try {
    forwarder_.enqueue(formatSyslogMessage(record, origin, header_));
    return true;
  } catch (const std::bad_alloc&) {
    // A record too large for the memory left is lost, not the server.
    report_("out of memory: a record was dropped");
    return false;
  }
}

void addSyslogOutputs(const OutputOptions& options, const std::string& hostName,
                      const SyslogOutput::Reporter& report, ServerCounters* counters,
                      std::vector<std::unique_ptr<RecordOutput>>& outputs) {
  SyslogHeader header;
  header.facility = options.facility;
  header.hostName = hostName;
  ForwarderLimits limits;
  // The limit holds for each collector by itself: with 10000 and three collectors, up to 30000
  // messages may wait. The other limits keep their defaults.
  limits.maxMessages = options.queueMessages;
  for (const SyslogTarget& target : options.collectors) {
    outputs.push_back(std::make_unique<SyslogOutput>(target, header, limits, report, counters));
  }
}

}  // namespace nox::logserver
