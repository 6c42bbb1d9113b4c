// log_pipe_capture.h - an in-test stand-in for the log server: serves a
// message-type pipe with the same server library as the real log server and
// keeps every connection's messages exactly as they arrived.
#ifndef NOX_TESTS_SUPPORT_LOG_PIPE_CAPTURE_H
#define NOX_TESTS_SUPPORT_LOG_PIPE_CAPTURE_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logserver/system/pipe_server.h"

namespace nox::testing {

// One client connection as the server saw it: its messages in order.
struct CapturedConnection {
  std::vector<std::string> messages;
  pipeserver::PeerIdentity peer;  // as the server took it from the system
  // All bytes of the connection, messages joined.
  std::string bytes() const;
};

class LogPipeCapture {
 public:
  // Serves up to `instances` clients at once.
  explicit LogPipeCapture(const std::string& name = "Log_ServerNamePipe", unsigned instances = 4);
  ~LogPipeCapture();
  LogPipeCapture(const LogPipeCapture&) = delete;
  LogPipeCapture& operator=(const LogPipeCapture&) = delete;

  // False when the pipe could not be created; error() tells why.
  bool ok() const { return server_ != nullptr; }
  const std::string& error() const { return error_; }
  pipeserver::PipeServer& server() { return *server_; }

  // Waits up to `timeoutMs` until at least `count` connections have ended,
  // and returns those that have (in the order they ended).
  std::vector<CapturedConnection> waitForConnections(std::size_t count, unsigned timeoutMs);
  // The connections ended so far.
  std::vector<CapturedConnection> connections();

 private:
  void serve(pipeserver::PipeConnection& client);

  std::string error_;
  std::unique_ptr<pipeserver::PipeServer> server_;
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable ended_;
  std::vector<CapturedConnection> connections_;
};

// The UTF-16LE bytes of an ASCII text, as the log client sends it.
std::string utf16Bytes(const std::string& ascii);

// The record in `bytes` without its terminator: false unless the bytes end
// in two zero bytes and hold no zero unit before them.
bool withoutTerminator(const std::string& bytes, std::string& record);

// The fields of a record's bytes: checks the terminator and splits as the
// log server does (at TAB into at most eight fields, the last keeping its
// TABs). Non-ASCII units come out as '?'. An empty list when the bytes are
// not one terminated record.
std::vector<std::string> recordFields(const std::string& bytes);

}  // namespace nox::testing

#endif  // NOX_TESTS_SUPPORT_LOG_PIPE_CAPTURE_H
