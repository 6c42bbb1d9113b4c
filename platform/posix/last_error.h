// last_error.h (POSIX) - the calling thread's last error, kept in Windows
// numbering so that callers log the same codes on every target.
#ifndef NOX_PLATFORM_POSIX_LAST_ERROR_H
#define NOX_PLATFORM_POSIX_LAST_ERROR_H

#include <cstdint>

namespace nox::platform::posix {

// Windows error numbers that the POSIX layer reports.
constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorModNotFound = 126;
constexpr std::uint32_t kErrorProcNotFound = 127;
constexpr std::uint32_t kErrorAlreadyExists = 183;
constexpr std::uint32_t kErrorPipeBusy = 231;
constexpr std::uint32_t kErrorMoreData = 234;
constexpr std::uint32_t kErrorFilenameExcedRange = 206;

void setLastErrorCode(std::uint32_t code);

// Sets the last error from errno (after a failed system call) and returns
// false, so that a failure path reads `return failWithErrno();`.
bool failWithErrno();

// The Windows error number for an errno value.
std::uint32_t windowsErrorFromErrno(int error);

}  // namespace nox::platform::posix

#endif  // NOX_PLATFORM_POSIX_LAST_ERROR_H
