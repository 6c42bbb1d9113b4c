// log_capture.cpp - see log_capture.h.
#include "http/log_capture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "log/logcl_Command.h"

namespace nox::testing {

LogCapture::LogCapture() : pipe_("Log_ServerNamePipe", 8) {}

// Starts at index `taken_`, so connections that an earlier take() covered are passed over; nothing
// here moves that index.
std::vector<LogRecord> LogCapture::recordsSinceTake(
    const std::vector<CapturedConnection>& connections) const {
  std::vector<LogRecord> records;
  for (std::size_t i = taken_; i < connections.size(); ++i) {
    const std::vector<std::string> fields = recordFields(connections[i].bytes());
    // Checked before any field is indexed: fields[7] below needs all eight. A connection that
    // fails is skipped, not reported.
    if (fields.size() != 8 || fields[0] != "LOG_WRITE") {
      continue;
    }
    LogRecord record;
    record.time = std::strtoll(fields[1].c_str(), nullptr, 10);
    record.processId = std::strtoull(fields[2].c_str(), nullptr, 10);
    record.threadId = std::strtoull(fields[3].c_str(), nullptr, 10);
    record.level = std::atoi(fields[4].c_str());
    record.source = fields[5];
    record.line = std::atoi(fields[6].c_str());
    record.message = fields[7];
    records.push_back(record);
  }
  return records;
}

std::vector<LogRecord> LogCapture::waitForLine(int line, std::size_t count, unsigned timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<LogRecord> found;
    for (const LogRecord& record : recordsSinceTake(pipe_.connections())) {
      if (record.line == line) {
        found.push_back(record);
      }
    }
    // The search runs before the deadline check, so even a timeout of 0 looks once. On timeout the
    // result may hold fewer than `count` records, and none are consumed.
    if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) {
      return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void LogCapture::drain() {
  // A line number that the fetch never logs.
  constexpr int kMarkerLine = -1;
  nox::debugLog(6, ".\\log_capture", kMarkerLine, "drain");
  // Once the marker is seen, take() discards it with the rest; if it never arrives, the wait times
  // out and take() still runs.
  waitForLine(kMarkerLine);
  take();
}

std::vector<LogRecord> LogCapture::take() {
  // One snapshot serves both parsing and counting, so a connection arriving in between is left for
  // the next call.
  const std::vector<CapturedConnection> connections = pipe_.connections();
  std::vector<LogRecord> records = recordsSinceTake(connections);
  // Counts connections, not records: with five connections and two skipped, this becomes 5.
  taken_ = connections.size();
  return records;
}

}  // namespace nox::testing
