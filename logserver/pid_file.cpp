// pid_file.cpp - written beside, then renamed over the path.
#include "pid_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace nox::logserver {

PidFile::~PidFile() {
  // path_ is set only after the rename has succeeded, so an object whose write failed leaves
  // whatever stands at the path alone.
  if (!path_.empty()) {
    std::remove(path_.c_str());
  }
}

bool PidFile::write(const std::string& path, unsigned long processId, std::string& error) {
  const std::string partial = path + ".new";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) {
    error = "cannot write the pid file " + partial + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fprintf(file, "%lu\n", processId) > 0;
  // fclose writes out what is still buffered, so a full disk may show only here. It runs even when
  // fprintf failed, which frees the handle, and before the rename.
  const bool closed = std::fclose(file) == 0;
  std::error_code renameError;
  if (written && closed) {
    std::filesystem::rename(partial, path, renameError);
  }
  if (!written || !closed || renameError) {
    error = "cannot write the pid file " + path +
            (renameError ? ": " + renameError.message() : std::string());
    std::remove(partial.c_str());
    return false;
  }
  path_ = path;
  return true;
}

}  // namespace nox::logserver
