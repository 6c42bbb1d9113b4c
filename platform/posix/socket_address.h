// socket_address.h (POSIX) - the AF_UNIX address of a named pipe in the pipe
// folder (pipe_folder.h), shared by the client (pipe.cpp) and the server
// (server/posix/pipe_server.cpp).
//
// A socket address holds at most 107 bytes of path. A pipe folder whose
// path is longer is opened and reached through its descriptor,
// /proc/self/fd/N/NAME, so that any folder that the system can open will do.
#ifndef NOX_PLATFORM_POSIX_SOCKET_ADDRESS_H
#define NOX_PLATFORM_POSIX_SOCKET_ADDRESS_H

#include <string>

#include <sys/socket.h>
#include <sys/un.h>

namespace nox::platform {

class PipeSocketAddress {
 public:
  PipeSocketAddress() = default;
  ~PipeSocketAddress();
  PipeSocketAddress(const PipeSocketAddress&) = delete;
  PipeSocketAddress& operator=(const PipeSocketAddress&) = delete;

  // Makes the address of the pipe `name` (UTF-8) in `folder`. False, with
  // `error` set, for a name that is empty or would leave the folder, a
  // folder that cannot be opened when its path is too long for the address,
  // or a name too long even then.
  bool make(const std::string& folder, const std::string& name, std::string& error);

  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }
  // The socket file's real path, for messages, lstat and unlink.
  const std::string& path() const { return path_; }

 private:
  sockaddr_un address_{};
  int folder_ = -1;  // open while the address goes through it
  std::string path_;
};

}  // namespace nox::platform

#endif  // NOX_PLATFORM_POSIX_SOCKET_ADDRESS_H
