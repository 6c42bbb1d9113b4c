// file_primitives.h - the few file calls of the log server's --out file
// (line_file.cpp), one task each, behind an interface so that its tests put
// a file system of their own in their place. Codes are turned into text
// here; a failed call says why in `error`.
//
// Opening refuses what another user could have planted in the file's
// folder: a symbolic link (POSIX) or reparse point (Windows) at the path,
// and (POSIX) a file owned by another user than the server's. Renames move
// a link itself, never what it points to.
#ifndef NOX_LOGSERVER_SYSTEM_FILE_PRIMITIVES_H
#define NOX_LOGSERVER_SYSTEM_FILE_PRIMITIVES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace nox::logserver {

class FilePrimitives {
 public:
  using File = std::intptr_t;
  static constexpr File kNoFile = -1;

  virtual ~FilePrimitives() = default;

  // Opens `path` for appending, created (rw-r--r--) when missing, and tells
  // its size in bytes in `size`. kNoFile with `error` when it cannot, or
  // when the path is refused (above).
  virtual File openForAppend(const std::string& path, std::uint64_t& size, std::string& error) = 0;
  // Appends up to `size` bytes at the file's end; the bytes it took (a
  // signal is waited out), or -1 with `error`.
  virtual long long append(File file, const char* data, std::size_t size, std::string& error) = 0;
  virtual void close(File file) = 0;
  // Moves `from` to `to`, replacing `to`. True also when `from` does not
  // exist.
  virtual bool moveReplacing(const std::string& from, const std::string& to,
                             std::string& error) = 0;
};

// This system's files.
FilePrimitives& systemFiles();

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_SYSTEM_FILE_PRIMITIVES_H
