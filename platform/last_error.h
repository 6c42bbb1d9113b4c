// last_error.h - the calling thread's last error. How each layer of the
// tree reports a failure (this one: the return value, with the system's
// reason left here) is written down once, in docs/conventions.md.
#ifndef NOX_PLATFORM_LAST_ERROR_H
#define NOX_PLATFORM_LAST_ERROR_H

#include <cstdint>

namespace nox::platform {

// The calling thread's last error in Windows numbering (GetLastError). POSIX
// reports the Windows codes for what happened: 126 (ERROR_MOD_NOT_FOUND) for a
// library that cannot be loaded, 127 (ERROR_PROC_NOT_FOUND) for a missing
// export, 2 (ERROR_FILE_NOT_FOUND), 5 (ERROR_ACCESS_DENIED) and so on for the
// file operations of files.h.
std::uint32_t lastErrorCode();

}  // namespace nox::platform

#endif  // NOX_PLATFORM_LAST_ERROR_H
