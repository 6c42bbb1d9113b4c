// log_pipe_capture.cpp - the in-test log pipe server.
#include "log_pipe_capture.h"

#include <chrono>

#include "platform/server/connection_pool.h"

namespace nox::testing {

namespace {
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
  // Started only once the server exists, so after a failed create the destructor finds nothing to
  // stop or join.
  acceptor_ = std::thread([this, instances] {
    pipeserver::serveConnections(
        *server_, instances, [this](pipeserver::PipeConnection& connection) { serve(connection); },
        [] {});
  });
}

LogPipeCapture::~LogPipeCapture() {
  if (server_) {
    // Stop comes before the join, and the join before the members go: the acceptor thread still
    // uses the server and this object.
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
    // Any result but a message ends the capture; the messages read before it are kept.
    if (client.readMessage(message, kMaxMessage, kIdleMs) != pipeserver::ReadResult::message) {
      break;
    }
    connection.messages.push_back(message);
  }
  // Published only when it has ended, so connections_ is in order of ending, and the lock is never
  // held during a read.
  std::lock_guard<std::mutex> hold(lock_);
  connections_.push_back(std::move(connection));
  ended_.notify_all();
}

std::vector<CapturedConnection> LogPipeCapture::waitForConnections(std::size_t count,
                                                                   unsigned timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // A timeout is not reported: the caller gets what has ended so far and must check the size.
  ended_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                  [&] { return connections_.size() >= count; });
  return connections_;
}

std::vector<CapturedConnection> LogPipeCapture::connections() {
  std::lock_guard<std::mutex> hold(lock_);
  return connections_;
}

// Adds no terminator: "ab" gives 61 00 62 00, which recordFields refuses.
std::string utf16Bytes(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

std::vector<std::string> recordFields(const std::string& bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) {
    return {};
  }
  // A lone terminator gives one empty field; an empty result means malformed bytes.
  std::vector<std::string> fields(1);
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned unit = static_cast<unsigned char>(bytes[2 * i]) |
                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    const bool last = i + 1 == units;
    // Refuses both a zero unit before the end and a last unit that is not zero.
    if ((unit == 0) != last) {
      return {};
    }
    if (last) {
      break;
    }
    // After seven tabs the eighth field takes the rest, further tabs included.
    if (unit == '\t' && fields.size() < 8) {
      fields.emplace_back();
    } else {
      fields.back() += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
  }
  return fields;
}

}  // namespace nox::testing
