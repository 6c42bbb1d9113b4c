// syslog_output.h - the records forwarded to one syslog collector: each one
// formatted as an RFC 5424 message (syslog_message.h) and queued to the
// collector's forwarder (syslog_forwarder.h), whose queue and sender thread
// are this output's own, so that a slow or absent collector holds back
// nothing else.
#ifndef NOX_LOGSERVER_SYSLOG_OUTPUT_H
#define NOX_LOGSERVER_SYSLOG_OUTPUT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record_outputs.h"
#include "server_counters.h"
#include "syslog_forwarder.h"
#include "syslog_message.h"

namespace nox::logserver {

class SyslogOutput final : public RecordOutput {
 public:
  using Reporter = std::function<void(const std::string&)>;

  // Forwards to `target` with `header`'s facility and host name, queueing
  // up to `limits.maxMessages`. `counters` (may be null; it outlives this)
  // gets the collector's counters. Connects through collector::connect
  // unless `connect` is given.
  SyslogOutput(const SyslogTarget& target, const SyslogHeader& header, ForwarderLimits limits,
               Reporter report, ServerCounters* counters = nullptr,
               SyslogForwarder::Connector connect = nullptr);

  bool write(const RecordView& record, const pipeserver::PeerIdentity& origin) override;
  void tick(Clock::time_point) override {}
  void stop(Clock::time_point deadline) override { forwarder_.stop(deadline); }

 private:
  const SyslogHeader header_;
  const Reporter report_;
  SyslogForwarder forwarder_;
};

// One syslog output for each collector of `options`, added to `outputs`.
void addSyslogOutputs(const OutputOptions& options, const std::string& hostName,
                      const SyslogOutput::Reporter& report, ServerCounters* counters,
                      std::vector<std::unique_ptr<RecordOutput>>& outputs);

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_SYSLOG_OUTPUT_H
