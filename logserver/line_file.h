// line_file.h - the log server's --out file. Lines are appended to it; while
// it refuses them (a full disk, say) they wait in a bounded buffer and go out
// in order, byte for byte, once it takes them again. A line that does not fit
// into the buffer is dropped and counted. Each outage is reported once when
// it starts, and once more with its counts when it ends (or at the end).
//
// The file can be switched for a new one without losing or cutting a line:
// reopen() opens the path again (after logrotate moved the file away), and
// with a size limit the file is rotated, FILE to FILE.1, FILE.1 to FILE.2 and
// so on up to FILE.<keep>, before a line that would take it past the limit.
// A switch waits while a line is half written (a write that a full disk cut
// short); the held lines go to the new file.
#ifndef NOX_LOGSERVER_LINE_FILE_H
#define NOX_LOGSERVER_LINE_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "logserver/system/file_primitives.h"
#include "server_counters.h"

namespace nox::logserver {

// Size rotation of the file; no rotation while maxBytes is 0.
struct Rotation {
  std::uint64_t maxBytes = 0;
  unsigned keep = 5;  // FILE.1 ... FILE.<keep>; older lines go
};

class LineFile {
 public:
  // `holdLimit`: the most bytes of lines that wait; `report` prints a
  // message on standard error; `files`: the file calls (the system's, or a
  // test's), which must outlive this.
  LineFile(std::size_t holdLimit, Rotation rotation, std::function<void(const std::string&)> report,
           FilePrimitives& files = systemFiles());
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // Opens `path` for appending (created when missing). False with `error`.
  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return !path_.empty(); }

  // Appends `lines`: whole lines, each ending in a line feed, after the
  // lines that wait.
  void append(const std::string& lines);
  // Tries the waiting lines (and a waiting switch) again; for a timer, so
  // that they go out also when no new line comes.
  void retry();
  // Opens the path again, as soon as no line is half written. A path that
  // cannot be opened is tried again by retry(); lines wait meanwhile.
  void reopen();
  // Reports what an outage still holds, for the end of the server.
  void reportUnwritten();
  // Counts the lines taken and dropped, and the bytes held, into `counters`
  // (which outlive this file) from now on.
  void countInto(OutputCounters* counters) { counters_ = counters; }

 private:
  void flush();
  // The bytes of held_ to write next: the rest of a half written line, or
  // the whole lines that fit below the size limit.
  std::size_t nextPiece() const;
  bool dueForRotation() const;
  void rotate();
  bool openPath(std::string& error);
  void noteFailure(const std::string& what, const std::string& reason);

  FilePrimitives& files_;
  std::size_t holdLimit_;
  Rotation rotation_;
  std::function<void(const std::string&)> report_;
  std::string path_;
  FilePrimitives::File fd_ = FilePrimitives::kNoFile;
  std::uint64_t size_ = 0;  // bytes in the open file
  std::string held_;        // bytes not yet taken by the file
  bool midLine_ = false;    // the file's last byte is not a line's end
  bool reopenDue_ = false;
  bool rotateFailureReported_ = false;
  bool outage_ = false;
  bool overflowReported_ = false;
  std::uint64_t failedWrites_ = 0;
  std::uint64_t dropped_ = 0;
  std::string lastError_;
  OutputCounters* counters_ = nullptr;
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_LINE_FILE_H
