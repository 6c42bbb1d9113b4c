// last_error.cpp (POSIX) - per-thread last error in Windows numbering.
#include "platform/posix/last_error.h"

#include <cerrno>

#include "platform/backend.h"

namespace nox::platform {

namespace {
// One per thread, so a failure on one thread cannot overwrite the code another is about to read.
thread_local std::uint32_t lastError = posix::kErrorSuccess;
}  // namespace

std::uint32_t backend::lastErrorCode() { return lastError; }

namespace posix {

void setLastErrorCode(std::uint32_t code) { lastError = code; }

std::uint32_t windowsErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    // createFolder sets kErrorAlreadyExists itself, so EEXIST from mkdir does not reach this case.
    case EEXIST:
      return kErrorFileExists;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    // An errno not listed still gives a nonzero code, so it cannot read as success.
    default:
      return kErrorGenFailure;
  }
}

bool failWithErrno() {
  // errno must still be that of the failed call: copyFileReplacing, for one, calls this before
  // close, which may change errno.
  setLastErrorCode(windowsErrorFromErrno(errno));
  return false;
}

}  // namespace posix
}  // namespace nox::platform
