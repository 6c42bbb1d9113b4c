// log_capture.cpp - see log_capture.h.
#include "support/log_capture/log_capture.h"

#include <chrono>
#include <thread>

#include "log/logcl_Command.h"

namespace nox::testing {

// Turns captured pipe connections into parsed log records. The connection list only grows, and
// taken_ is an index into it: a read copies the list, skips the first taken_ entries and parses
// the rest afresh. Waiting therefore consumes nothing; take() alone moves the index on.
LogCapture::LogCapture() : pipe_("Log_ServerNamePipe", 8) {}

std::vector<LogRecord> LogCapture::recordsSinceTake(
    const std::vector<CapturedConnection>& connections) const {
  std::vector<LogRecord> records;
  for (std::size_t i = taken_; i < connections.size(); ++i) {
    std::string bytes;
    LogRecord record;
    std::string error;
    if (withoutTerminator(connections[i].bytes(), bytes) &&
        logserver::parseLogRecord(bytes, record, error)) {
      records.push_back(record);
    }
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
    // The records are checked before the clock, so a timeout of 0 still gets one look, and a
    // timeout returns fewer than `count` records.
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
  waitForLine(kMarkerLine);
  take();
}

std::vector<LogRecord> LogCapture::take() {
  // One snapshot serves both steps: with a second one for the size, a connection ending in between
  // would be skipped without being returned.
  const std::vector<CapturedConnection> connections = pipe_.connections();
  std::vector<LogRecord> records = recordsSinceTake(connections);
  taken_ = connections.size();
  return records;
}

}  // namespace nox::testing
