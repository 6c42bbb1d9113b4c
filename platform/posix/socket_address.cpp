// socket_address.cpp (POSIX) - pipe socket addresses, through the folder's
// descriptor when its path is too long for sun_path.
#include "platform/posix/socket_address.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace nox::platform {

namespace {

// The size must stay below that of sun_path, which leaves a byte for the terminator: with room for
// 108 bytes, a path of 107 passes and one of 108 does not.
bool fits(const std::string& path, const sockaddr_un& address) {
  return path.size() < sizeof address.sun_path;
}

}  // namespace

PipeSocketAddress::~PipeSocketAddress() {
  if (folder_ >= 0) {
    close(folder_);
  }
}

bool PipeSocketAddress::make(const std::string& folder, const std::string& name,
                             std::string& error) {
  // A slash or ".." would lead out of the folder, and a zero byte would cut the path short once it
  // is used as a C string.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    error = "bad pipe name '" + name + "'";
    return false;
  }
  path_ = folder + "/" + name;
  std::memset(&address_, 0, sizeof address_);
  address_.sun_family = AF_UNIX;
  std::string reach = path_;
  if (!fits(reach, address_)) {
    if (folder_ < 0) {
      // The descriptor must outlive this call, since the /proc path is resolved only when the
      // address is used; the destructor closes it.
      folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder_ < 0) {
      error = "cannot open the pipe folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    // Descriptor 5 and the name "log" give "/proc/self/fd/5/log", 19 bytes however long the
    // folder's path is.
    reach = "/proc/self/fd/" + std::to_string(folder_) + "/" + name;
    if (!fits(reach, address_)) {
      error = "pipe name too long for a socket address: " + name;
      return false;
    }
  }
  std::memcpy(address_.sun_path, reach.c_str(), reach.size() + 1);
  return true;
}

}  // namespace nox::platform
