// file_access.h - whether this process could write a file, asked of the
// system without opening anything for writing (logserver --check-config).
#ifndef NOX_LOGSERVER_SYSTEM_FILE_ACCESS_H
#define NOX_LOGSERVER_SYSTEM_FILE_ACCESS_H

#include <string>

namespace nox::pipeserver {

// True when this process may append to the file `path`: an existing file
// that is not a folder and grants writing, or a missing one in an existing
// folder that grants creating files (POSIX: access(2); Windows: the file's
// or folder's security descriptor checked against the process's token).
// False with `error` saying which of these fails.
bool canWriteFile(const std::string& path, std::string& error);

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_FILE_ACCESS_H
