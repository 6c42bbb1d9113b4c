// log_capture.h - the log records that the fetch sends, as an in-test log
// server (the log suites' pipe capture) received them, parsed into fields.
#ifndef NOX_TESTS_SUPPORT_LOG_CAPTURE_H
#define NOX_TESTS_SUPPORT_LOG_CAPTURE_H

#include <cstddef>
#include <string>
#include <vector>

#include "log_record.h"
#include "support/log_capture/log_pipe_capture.h"

namespace nox::testing {

// One "LOG_WRITE" record, read by the log server's own parser.
using LogRecord = logserver::LogRecord;

class LogCapture {
 public:
  // Serves "Log_ServerNamePipe" with enough instances for many threads.
  LogCapture();

  // False when the pipe could not be created; error() tells why.
  bool listening() const { return pipe_.ok(); }
  const std::string& error() const { return pipe_.error(); }

  // Waits up to `timeoutMs` until `count` records of log line `line` have
  // arrived since the last take(); returns those that have.
  std::vector<LogRecord> waitForLine(int line, std::size_t count = 1, unsigned timeoutMs = 10000);
  // The records since the last take(), which are then forgotten.
  std::vector<LogRecord> take();
  // Forgets every record sent so far, also those still on their way: each
  // record has a connection of its own, and one that a call before sent may
  // end at the server after a later one. Sends a marker record through the
  // log client and waits for it before it takes.
  void drain();

 private:
  // The records of `connections` after the first taken_ (one per connection).
  std::vector<LogRecord> recordsSinceTake(const std::vector<CapturedConnection>& connections) const;

  LogPipeCapture pipe_;
  std::size_t taken_ = 0;  // connections already handed out by take()
};

}  // namespace nox::testing

#endif  // NOX_TESTS_SUPPORT_LOG_CAPTURE_H
