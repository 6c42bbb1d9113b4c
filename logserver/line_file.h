// line_file.h - the log server's --out file. Lines are appended to it; while
// it refuses them (a full disk, say) they wait in a bounded buffer and go out
// in order, byte for byte, once it takes them again. A line that does not fit
// into the buffer is dropped and counted. Each outage is reported once when
// it starts, and once more with its counts when it ends (or at the end).
#ifndef NOX_LOGSERVER_LINE_FILE_H
#define NOX_LOGSERVER_LINE_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace nox::logserver {

class LineFile {
 public:
  // `holdLimit`: the most bytes of lines that wait; `report` prints a
  // message on standard error.
  LineFile(std::size_t holdLimit, std::function<void(const std::string&)> report);
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // Opens `path` for appending (created when missing). False with `error`.
  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return fd_ >= 0; }

  // Appends `line` and a line feed, after the lines that wait.
  void append(const std::string& line);
  // Tries the waiting lines again; for a timer, so that they go out also
  // when no new line comes.
  void retry();
  // Reports what an outage still holds, for the end of the server.
  void reportUnwritten();

 private:
  void flush();

  std::size_t holdLimit_;
  std::function<void(const std::string&)> report_;
  std::string path_;
  int fd_ = -1;
  std::string held_;  // bytes not yet taken by the file
  bool outage_ = false;
  bool overflowReported_ = false;
  std::uint64_t failedWrites_ = 0;
  std::uint64_t dropped_ = 0;
  std::string lastError_;
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_LINE_FILE_H
