// log_capture.cpp - see log_capture.h.
#include "http/log_capture.h"

#include <chrono>
#include <cstdlib>

#include "platform/server/pipe_server.h"

namespace nox::testing {
namespace {

constexpr unsigned kInstances = 8;
constexpr std::size_t kMaxRecordBytes = 1 << 20;

std::vector<std::string> splitFields(const std::string& bytes) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(bytes[i]) |
                          static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (unit == 0) break;
    if (unit == '\t') {
      fields.emplace_back();
    } else {
      fields.back().push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
  }
  return fields;
}

}  // namespace

bool parseLogRecord(const std::string& bytes, LogRecord& out) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes[bytes.size() - 1] != 0 ||
      bytes[bytes.size() - 2] != 0) {
    return false;
  }
  const std::vector<std::string> fields = splitFields(bytes);
  if (fields.size() != 8 || fields[0] != "LOG_WRITE") return false;
  out.command = fields[0];
  out.time = std::strtoll(fields[1].c_str(), nullptr, 10);
  out.processId = std::strtoull(fields[2].c_str(), nullptr, 10);
  out.threadId = std::strtoull(fields[3].c_str(), nullptr, 10);
  out.level = std::atoi(fields[4].c_str());
  out.source = fields[5];
  out.line = std::atoi(fields[6].c_str());
  out.message = fields[7];
  return true;
}

LogCapture::LogCapture() {
  server_ = pipeserver::PipeServer::create("Log_ServerNamePipe", kInstances, error_);
  if (server_ == nullptr) return;
  for (unsigned i = 0; i < kInstances; ++i) threads_.emplace_back([this, i] { serve(i); });
}

LogCapture::~LogCapture() {
  if (server_ != nullptr) server_->stop();
  for (std::thread& thread : threads_) thread.join();
}

void LogCapture::serve(unsigned instance) {
  while (server_->accept(instance)) {
    // A record may come in several messages; the client closes after the last.
    std::string bytes;
    pipeserver::ReadResult read;
    do {
      read = server_->readMessage(instance, bytes, kMaxRecordBytes, 10000);
    } while (read == pipeserver::ReadResult::message);
    server_->disconnect(instance);
    if (read == pipeserver::ReadResult::stopped) return;
    LogRecord record;
    if (!parseLogRecord(bytes, record)) continue;
    std::lock_guard<std::mutex> hold(mutex_);
    records_.push_back(record);
    arrived_.notify_all();
  }
}

std::vector<LogRecord> LogCapture::waitForLine(int line, std::size_t count, unsigned timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  std::vector<LogRecord> found;
  arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    found.clear();
    for (const LogRecord& record : records_) {
      if (record.line == line) found.push_back(record);
    }
    return found.size() >= count;
  });
  return found;
}

std::vector<LogRecord> LogCapture::take() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<LogRecord> all;
  all.swap(records_);
  return all;
}

}  // namespace nox::testing
