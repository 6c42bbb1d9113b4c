// memory_files.h - a file system of a test's own, as strings by path, for
// the --out file's tests (LineFile over FilePrimitives).
#ifndef NOX_TESTS_LOGSERVER_MEMORY_FILES_H
#define NOX_TESTS_LOGSERVER_MEMORY_FILES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "logserver/system/file_primitives.h"

namespace nox::logserver::testing {

// Files as strings by path. Each open gives a new handle onto its path's
// contents; `room` bytes more may be written before writes fail (no
// space), `piece` cuts each write short; `refuse` names paths that open
// refuses.
class MemoryFiles final : public FilePrimitives {
 public:
  std::map<std::string, std::string> files;
  std::map<File, std::string> open;  // handle -> path
  std::map<std::string, std::string> refuse;
  long long room = -1;  // no limit
  std::size_t piece = 0;
  File nextHandle = 3;

  File openForAppend(const std::string& path, std::uint64_t& size, std::string& error) override {
    auto refused = refuse.find(path);
    if (refused != refuse.end()) {
      error = refused->second;
      return kNoFile;
    }
    size = files[path].size();
    open[nextHandle] = path;
    return nextHandle++;
  }
  long long append(File file, const char* data, std::size_t size, std::string& error) override {
    if (room == 0) {
      error = "No space left on device";
      return -1;
    }
    std::size_t n = size;
    if (piece > 0 && n > piece) {
      n = piece;
    }
    if (room > 0 && static_cast<long long>(n) > room) {
      n = static_cast<std::size_t>(room);
    }
    if (room > 0) {
      room -= static_cast<long long>(n);
    }
    files[open.at(file)].append(data, n);
    return static_cast<long long>(n);
  }
  void close(File file) override { open.erase(file); }
  bool moveReplacing(const std::string& from, const std::string& to, std::string&) override {
    auto found = files.find(from);
    if (found != files.end()) {
      files[to] = found->second;
      files.erase(found);
      for (auto& handle : open) {
        if (handle.second == from) {
          handle.second = to;  // an open file moves with its name
        }
      }
    }
    return true;
  }
};

}  // namespace nox::logserver::testing

#endif  // NOX_TESTS_LOGSERVER_MEMORY_FILES_H
