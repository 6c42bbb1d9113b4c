// line_file.cpp - the --out file with its buffer for outages.
#include "line_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace nox::logserver {

namespace {

#if defined(_WIN32)
int openForAppend(const char* path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, 0644);
}
long writeSome(int fd, const char* data, std::size_t size) {
  const unsigned piece = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
  return _write(fd, data, piece);
}
void closeFile(int fd) { _close(fd); }
#else
int openForAppend(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}
long writeSome(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
void closeFile(int fd) { ::close(fd); }
#endif

}  // namespace

LineFile::LineFile(std::size_t holdLimit, std::function<void(const std::string&)> report)
    : holdLimit_(holdLimit), report_(std::move(report)) {}

LineFile::~LineFile() {
  if (fd_ >= 0) {
    closeFile(fd_);
  }
}

bool LineFile::open(const std::string& path, std::string& error) {
  fd_ = openForAppend(path.c_str());
  if (fd_ < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

void LineFile::append(const std::string& line) {
  if (fd_ < 0) {
    return;
  }
  if (held_.size() + line.size() + 1 > holdLimit_ && !held_.empty()) {
    flush();  // room may come free now
  }
  if (held_.size() + line.size() + 1 > holdLimit_) {
    ++dropped_;
    if (!overflowReported_) {
      overflowReported_ = true;
      report_("more than " + std::to_string(holdLimit_) + " bytes of lines wait for " + path_ +
              "; records are dropped until it takes lines again");
    }
    return;
  }
  held_ += line;
  held_ += '\n';
  flush();
}

void LineFile::retry() {
  if (fd_ >= 0 && !held_.empty()) {
    flush();
  }
}

void LineFile::flush() {
  while (!held_.empty()) {
    const long written = writeSome(fd_, held_.data(), held_.size());
    if (written > 0) {
      held_.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    ++failedWrites_;
    if (!outage_) {
      outage_ = true;
      lastError_ = written < 0 ? std::strerror(errno) : "nothing written";
      report_("cannot write to " + path_ + ": " + lastError_ + "; lines wait (up to " +
              std::to_string(holdLimit_) + " bytes) until it takes them again");
    }
    return;
  }
  if (outage_) {
    report_(path_ + " takes lines again, after " + std::to_string(failedWrites_) +
            " failed writes (" + lastError_ + "); " + std::to_string(dropped_) +
            " records dropped meanwhile");
    outage_ = false;
    overflowReported_ = false;
    failedWrites_ = 0;
    dropped_ = 0;
  }
}

void LineFile::reportUnwritten() {
  if (fd_ < 0 || (!outage_ && dropped_ == 0)) {
    return;
  }
  std::size_t lines = 0;
  for (char c : held_) {
    lines += c == '\n' ? 1 : 0;
  }
  report_(path_ + " did not take " + std::to_string(lines) + " lines, after " +
          std::to_string(failedWrites_) + " failed writes (" + lastError_ + "); " +
          std::to_string(dropped_) + " records dropped");
}

}  // namespace nox::logserver
