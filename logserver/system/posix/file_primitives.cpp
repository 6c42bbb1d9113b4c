// file_primitives.cpp (POSIX) - open(2) with O_NOFOLLOW and a check of the
// owner on the open file, so that no one can swap the file between the two.
#include "logserver/system/file_primitives.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nox::logserver {

namespace {

// Opens, appends to, closes and renames files through plain system calls, without any state of its
// own, so one shared instance serves all callers. A descriptor handed out by openForAppend belongs
// to the caller until it is passed to close. Failures come back as a return value with a text in
// `error`.
class PosixFiles final : public FilePrimitives {
 public:
  File openForAppend(const std::string& path, std::uint64_t& size, std::string& error) override {
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0) {
      error = errno == ELOOP ? "it is a symbolic link, which is refused" : std::strerror(errno);
      return kNoFile;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
      error = std::strerror(errno);
      ::close(fd);
      return kNoFile;
    }
    if (info.st_uid != geteuid()) {
      error = "it is owned by user " + std::to_string(info.st_uid) + ", not by this server's " +
              std::to_string(geteuid()) + ", which is refused";
      ::close(fd);
      return kNoFile;
    }
    // O_APPEND puts each write at the end anyway; the seek only measures what is there, and a file
    // that cannot seek counts as size 0.
    const off_t end = lseek(fd, 0, SEEK_END);
    size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    return fd;
  }

  long long append(File file, const char* data, std::size_t size, std::string& error) override {
    for (;;) {
      const ssize_t written = ::write(static_cast<int>(file), data, size);
      // The count may be less than `size`; the caller has to append the rest. Only an interrupted
      // write is repeated here.
      if (written >= 0) {
        return written;
      }
      if (errno != EINTR) {
        error = std::strerror(errno);
        return -1;
      }
    }
  }

  void close(File file) override { ::close(static_cast<int>(file)); }

  bool moveReplacing(const std::string& from, const std::string& to, std::string& error) override {
    // ENOENT counts as success, so a missing `from` is no error to the caller.
    if (std::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) {
      return true;
    }
    error = "cannot rename " + from + " to " + to + ": " + std::strerror(errno);
    return false;
  }
};

}  // namespace

FilePrimitives& systemFiles() {
  static PosixFiles files;
  return files;
}

}  // namespace nox::logserver
