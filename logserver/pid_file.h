// pid_file.h - the log server's --pid-file: its process id in decimal and a
// line feed, for an init script and logrotate's postrotate where systemd
// does not run the server. Written whole (a reader never sees half a
// number) once the pipe listens; removed at the stop.
#ifndef NOX_LOGSERVER_PID_FILE_H
#define NOX_LOGSERVER_PID_FILE_H

#include <string>

namespace nox::logserver {

class PidFile {
 public:
  PidFile() = default;
  // Removes the file, if this object wrote it.
  ~PidFile();
  PidFile(const PidFile&) = delete;
  PidFile& operator=(const PidFile&) = delete;

  // Writes `processId` to `path` (through a file beside it, renamed over
  // it). False with `error`.
  bool write(const std::string& path, unsigned long processId, std::string& error);

 private:
  std::string path_;
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_PID_FILE_H
