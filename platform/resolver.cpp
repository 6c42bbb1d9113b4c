// resolver.cpp - name lookups through the platform's getaddrinfo, the same
// call on every target: the C library's on POSIX, Windows sockets' (ws2_32)
// on Windows.
#include "platform/resolver.h"

namespace nox::platform {

HostLookup::HostLookup(const char* hostName) noexcept {
  addrinfo hints{};  // every field zero: any family, socket type and protocol
  addrinfo* list = nullptr;
  // On Windows this fails with WSANOTINITIALISED unless the process has
  // called WSAStartup; that start-up is the calling program's business, never
  // the library's.
  if (getaddrinfo(hostName, "", &hints, &list) == 0) {
    list_ = list;
  }
}

HostLookup::~HostLookup() {
  if (list_ != nullptr) {
    freeaddrinfo(list_);
  }
}

}  // namespace nox::platform
