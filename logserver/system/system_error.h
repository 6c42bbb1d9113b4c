// system_error.h - the log server's one way of naming a failed system call:
// "what: the system's reason (code)". POSIX codes are errno values, Windows
// codes GetLastError's.
#ifndef NOX_LOGSERVER_SYSTEM_SYSTEM_ERROR_H
#define NOX_LOGSERVER_SYSTEM_SYSTEM_ERROR_H

#include <string>

namespace nox::pipeserver {

std::string systemError(const std::string& what, unsigned long code);

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_SYSTEM_ERROR_H
