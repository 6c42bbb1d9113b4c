// pipe_folder.h (POSIX) - the folder of the named pipes, shared by the client
// (pipe.cpp) and the server (server/posix/pipe_server.cpp).
//
// The setting NOX_PIPE_DIR, by default /run/nox. The default lies where only
// the administrator creates folders: in a folder that anyone may create, such
// as one in /tmp, another user could make the folder first and receive every
// record that the clients send. A log server under its own account has the
// folder made for it (systemd: RuntimeDirectory=nox) or is given a folder of
// its own through NOX_PIPE_DIR, as the tests and the demo do.
#ifndef NOX_PLATFORM_POSIX_PIPE_FOLDER_H
#define NOX_PLATFORM_POSIX_PIPE_FOLDER_H

#include <cstdlib>
#include <string>

namespace nox::platform {

inline std::string pipeFolder() {
  const char* setting = std::getenv("NOX_PIPE_DIR");
  return setting != nullptr && *setting != '\0' ? setting : "/run/nox";
}

}  // namespace nox::platform

#endif  // NOX_PLATFORM_POSIX_PIPE_FOLDER_H
