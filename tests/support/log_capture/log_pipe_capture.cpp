// log_pipe_capture.cpp - the in-test log pipe server.
#include "support/log_capture/log_pipe_capture.h"

#include <chrono>

#include "log_record.h"
#include "logserver/system/connection_pool.h"

namespace nox::testing {

namespace {
// Runs a pipe server on a background thread and gathers the messages of each client in serve(),
// which publishes a connection under lock_ only once it has ended. Readers get copies made under
// the same lock, so an open connection is invisible to them. The free functions below build and
// take apart the bytes of such records.
constexpr std::size_t kMaxMessage = std::size_t{4} * 1024 * 1024;
constexpr unsigned kIdleMs = 10000;
}  // namespace

std::string CapturedConnection::bytes() const {
  std::string all;
  for (const std::string& message : messages) {
    all += message;
  }
  return all;
}

LogPipeCapture::LogPipeCapture(const std::string& name, unsigned instances) {
  server_ = pipeserver::PipeServer::create(name, instances, error_);
  if (!server_) {
    return;
  }
  acceptor_ = std::thread([this, instances] {
    pipeserver::serveConnections(
        *server_, instances, [this](pipeserver::PipeConnection& connection) { serve(connection); },
        [] {});
  });
}

LogPipeCapture::~LogPipeCapture() {
  if (server_) {
    // The server is stopped before the join, which waits for serveConnections to return; the
    // thread uses this object's members, so it must end before they are destroyed.
    server_->stop();
  }
  if (acceptor_.joinable()) {
    acceptor_.join();
  }
}

void LogPipeCapture::serve(pipeserver::PipeConnection& client) {
  CapturedConnection connection;
  connection.peer = client.peer();
  for (;;) {
    std::string message;
    // Any other result ends the connection, and what has arrived so far is still kept, even if
    // that is no message at all.
    if (client.readMessage(message, kMaxMessage, kIdleMs) != pipeserver::ReadResult::message) {
      break;
    }
    connection.messages.push_back(message);
  }
  std::lock_guard<std::mutex> hold(lock_);
  connections_.push_back(std::move(connection));
  ended_.notify_all();
}

std::vector<CapturedConnection> LogPipeCapture::waitForConnections(std::size_t count,
                                                                   unsigned timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  ended_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                  [&] { return connections_.size() >= count; });
  return connections_;
}

std::vector<CapturedConnection> LogPipeCapture::connections() {
  std::lock_guard<std::mutex> hold(lock_);
  return connections_;
}

std::string utf16Bytes(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

bool withoutTerminator(const std::string& bytes, std::string& record) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) {
    return false;
  }
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    const bool zero = bytes[at] == '\0' && bytes[at + 1] == '\0';
    // A unit must be zero exactly when it is the last: 41 00 00 00 passes and leaves 41 00, while
    // 00 00 00 00 fails at its first unit.
    if (zero != (at + 2 == bytes.size())) {
      return false;
    }
  }
  record.assign(bytes, 0, bytes.size() - 2);
  return true;
}

std::vector<std::string> recordFields(const std::string& bytes) {
  std::string record;
  std::vector<logserver::Utf16Text> units;
  if (!withoutTerminator(bytes, record) || !logserver::splitLogRecord(record, units)) {
    return {};
  }
  std::vector<std::string> fields;
  for (const logserver::Utf16Text field : units) {
    std::string& narrow = fields.emplace_back();
    for (std::size_t i = 0; i < field.size(); ++i) {
      // Works per UTF-16 unit, so a character stored as a surrogate pair gives two '?'.
      narrow += field[i] < 0x80 ? static_cast<char>(field[i]) : '?';
    }
  }
  return fields;
}

}  // namespace nox::testing
