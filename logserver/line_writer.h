// line_writer.h - the lines of the log server on standard output and in the
// --out file, from every connection's thread. A thread hands its line over
// and, when no other thread is writing, writes what waits in one batch to
// each stream, and again until nothing waits; meanwhile the other threads
// only add their lines. So under load a write carries many lines, both
// streams get every line in one order, and when the last print() returns
// every line is out. While a full batch waits, print() waits for room: the
// lines waiting stay bounded whatever the clients send.
#ifndef NOX_LOGSERVER_LINE_WRITER_H
#define NOX_LOGSERVER_LINE_WRITER_H

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "line_file.h"

namespace nox::logserver {

class LineWriter {
 public:
  // `file` may be null (no --out); `batchLimit`: the bytes of lines that may
  // wait before print() waits.
  LineWriter(std::FILE* out, LineFile* file, std::size_t batchLimit);

  // Writes `line` and a line feed to both streams.
  void print(const std::string& line);

  // The file's own work, in turn with the writes: retry() and reopen().
  void retryFile();
  void reopenFile();
  // At the end, with no print() running: what the file still holds.
  void finish();

 private:
  std::FILE* const out_;
  LineFile* const file_;
  const std::size_t batchLimit_;
  std::mutex lock_;  // guards waiting_ and writing_
  std::condition_variable room_;
  std::string waiting_;
  bool writing_ = false;
  std::mutex fileLock_;  // guards file_
};

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_LINE_WRITER_H
