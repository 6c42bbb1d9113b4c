// files.cpp (POSIX) - folders and files by mapped path (see path_map.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_map.h"
#include "platform/process.h"

namespace nox::platform::backend {

namespace {

bool isFolder(const char* mappedPath) {
  struct stat info {};
  return stat(mappedPath, &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes all of `size` bytes, riding over short writes and interruptions.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// The temporary file's name for unique number `unique`: the prefix's first
// three characters, four upper-case hex digits, ".tmp" (as Windows names
// them).
std::string tempFileName(const char* prefix, unsigned unique) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name(prefix, strnlen(prefix, 3));
  for (int shift = 12; shift >= 0; shift -= 4) {
    name += kHex[(unique >> shift) & 0xFu];
  }
  name += ".tmp";
  return name;
}

}  // namespace

bool createFolder(const char* path) {
  const std::string mapped = posix::mapPath(path);
  if (mkdir(mapped.c_str(), 0777) == 0) {
    return true;
  }
  if (errno == EEXIST && isFolder(mapped.c_str())) {
    return true;
  }
  if (errno == EEXIST) {
    posix::setLastErrorCode(posix::kErrorAlreadyExists);
    return false;
  }
  return posix::failWithErrno();
}

bool createTempFile(const char* folder, const char* prefix, char* outPath) {
  outPath[0] = '\0';
  if (std::strlen(folder) > kMaxTempFolder) {
    posix::setLastErrorCode(posix::kErrorFilenameExcedRange);
    return false;
  }
  std::string base(folder);
  if (!base.empty() && base.back() != '\\' && base.back() != '/') {
    base += '\\';
  }

  // Like GetTempFileNameA with unique number 0: start at a number taken from
  // the clock and try each following one until a name is free.
  // The numbers run 1..0xFFFF (0 asks for this search), each tried once.
  const unsigned kNumbers = 0xFFFFu;
  const unsigned start = tickCount() % kNumbers;
  for (unsigned step = 0; step < kNumbers; ++step) {
    const unsigned unique = (start + step) % kNumbers + 1;
    const std::string path = base + tempFileName(prefix, unique);
    const int fd =
        open(posix::mapPath(path.c_str()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      std::memcpy(outPath, path.c_str(), path.size() + 1);
      posix::setLastErrorCode(posix::kErrorSuccess);
      return true;
    }
    if (errno != EEXIST) {
      return posix::failWithErrno();
    }
  }
  posix::setLastErrorCode(posix::kErrorFileExists);
  return false;
}

bool copyFileReplacing(const char* from, const char* to) {
  // Both paths are mapped before anything is opened: a failed allocation
  // then leaves nothing open.
  const std::string sourcePath = posix::mapPath(from);
  const std::string targetPath = posix::mapPath(to);
  const int source = open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    return posix::failWithErrno();
  }
  struct stat info {};
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    posix::setLastErrorCode(posix::kErrorAccessDenied);  // a folder, or unreadable
    close(source);
    return false;
  }
  // Opening the target truncates it: were it the source itself (the same
  // path, or another name of the same file), its bytes would be lost. Windows
  // refuses that copy with a sharing violation; so does this one.
  struct stat existing {};
  if (stat(targetPath.c_str(), &existing) == 0 && existing.st_dev == info.st_dev &&
      existing.st_ino == info.st_ino) {
    posix::setLastErrorCode(posix::kErrorSharingViolation);
    close(source);
    return false;
  }
  const int target =
      open(targetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
  if (target < 0) {
    posix::failWithErrno();
    close(source);
    return false;
  }
  bool ok = true;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(source, chunk, sizeof chunk);
    if (got == 0) {
      break;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      ok = false;
      break;
    }
    if (!writeAll(target, chunk, static_cast<std::size_t>(got))) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    posix::failWithErrno();
  }
  close(source);
  if (close(target) != 0 && ok) {
    ok = posix::failWithErrno();
  }
  if (ok) {
    posix::setLastErrorCode(posix::kErrorSuccess);
  }
  return ok;
}

bool deleteFile(const char* path) {
  // The temporary file is deleted on the way out of a fetch, also while an
  // allocation failure leaves it: nothing here allocates. DeleteFileA takes
  // no longer path either.
  char mapped[kMaxPath];
  if (!posix::mapPathInto(path, mapped, sizeof mapped)) {
    posix::setLastErrorCode(posix::kErrorFilenameExcedRange);
    return false;
  }
  // DeleteFile removes files only; unlink would refuse a folder too, but
  // with another error.
  if (isFolder(mapped)) {
    posix::setLastErrorCode(posix::kErrorAccessDenied);
    return false;
  }
  if (unlink(mapped) != 0) {
    return posix::failWithErrno();
  }
  return true;
}

bool fileExists(const char* path) {
  struct stat info {};
  return stat(posix::mapPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::FILE* openFile(const char* path, const char* mode) {
  std::FILE* file = std::fopen(posix::mapPath(path).c_str(), mode);
  if (file == nullptr) {
    posix::failWithErrno();
  }
  return file;
}

}  // namespace nox::platform::backend
