// log_capture.h - an in-test log server: listens on the log server's pipe
// "Log_ServerNamePipe" and keeps every "LOG_WRITE" record that arrives.
#ifndef NOX_TESTS_HTTP_LOG_CAPTURE_H
#define NOX_TESTS_HTTP_LOG_CAPTURE_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nox::pipeserver {
class PipeServer;
}

namespace nox::testing {

// One record, its fields as the client wrote them (texts narrowed: the fetch
// logs ASCII only; other units become '?').
struct LogRecord {
  std::string command;
  long long time = 0;
  unsigned long long processId = 0;
  unsigned long long threadId = 0;
  int level = 0;
  std::string source;
  int line = 0;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // False when the pipe could not be created; `error()` tells why.
  bool listening() const { return server_ != nullptr; }
  const std::string& error() const { return error_; }

  // Waits up to `timeoutMs` until `count` records with log line `line` have
  // arrived; returns those that arrived.
  std::vector<LogRecord> waitForLine(int line, std::size_t count = 1, unsigned timeoutMs = 10000);
  // Everything so far, and forgets it.
  std::vector<LogRecord> take();

 private:
  void serve(unsigned instance);

  std::string error_;
  std::unique_ptr<pipeserver::PipeServer> server_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<LogRecord> records_;
};

// Parses one record's bytes (UTF-16LE, TAB-separated, zero at the end); false
// when it is not a whole "LOG_WRITE" record of eight fields.
bool parseLogRecord(const std::string& bytes, LogRecord& out);

}  // namespace nox::testing

#endif  // NOX_TESTS_HTTP_LOG_CAPTURE_H
