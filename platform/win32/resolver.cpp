// resolver.cpp (Windows) - name lookups through Windows sockets (ws2_32).
#include "platform/resolver.h"

namespace nox::platform {

HostLookup::HostLookup(const char* hostName) noexcept {
  ADDRINFOA hints{};  // every field zero: any family, socket type and protocol
  PADDRINFOA list = nullptr;
  // Fails with WSANOTINITIALISED unless the process has called WSAStartup;
  // that start-up is the calling program's business, never the library's.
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
