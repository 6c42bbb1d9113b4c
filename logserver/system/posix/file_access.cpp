// file_access.cpp (POSIX) - stat(2) and access(2).
#include "logserver/system/file_access.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace nox::pipeserver {

// Tells beforehand whether a file could be written, without opening or creating it. An existing
// path must be a writable non-folder; for a missing one the parent folder decides. The answer
// holds only for the moment of the check.
bool canWriteFile(const std::string& path, std::string& error) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      error = path + " is a folder";
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      error = "cannot write to " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  const std::size_t slash = path.rfind('/');
  // "logs/a.log" gives "logs", a bare "a.log" gives ".", and "/a.log" gives "/", where cutting at
  // the slash would leave an empty path.
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  if (stat(folder.c_str(), &status) != 0) {
    error = errno == ENOENT ? "the folder " + folder + " of " + path + " does not exist"
                            : "cannot reach the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = folder + ", the folder of " + path + ", is not a folder";
    return false;
  }
  // Creating an entry needs both write and search permission on the folder.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "cannot create " + path + " in " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace nox::pipeserver
