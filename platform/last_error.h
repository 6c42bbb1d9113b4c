// last_error.h - the calling thread's last error, and how each layer of the
// library reports a failure.
//
// The platform layer (the headers of platform/) reports a failure in the
// return value alone: false, a null handle or pointer, a count of 0 (or -1
// for a length), or a status value where a call has more outcomes than two
// (writePipe). Where the system gives a reason, the call leaves it for
// lastErrorCode() below, for the caller's log line; no call throws, prints or
// returns an error text. Above it:
//   http/     nox::httpAccess returns 1 or a code of HttpAccessResult
//             (cgi_HTTPAccess.h), by name; its helpers return 1 or 0 (int),
//             as the fetch's interface names them.
//   net/      a failed lookup leaves the holder's list empty.
//   charset/  a refused write shows in the wrapped stream's state only.
//   log/      debugLog reports nothing; the delivery's bool only moves the
//             gate (log_gate.h).
// An allocation failure leaves every layer as std::bad_alloc.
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
