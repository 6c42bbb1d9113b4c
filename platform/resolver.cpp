// resolver.cpp - name lookups (see resolver.h): the front through the call
// table, and the backend, the platform's getaddrinfo, the same call on every
// target: the C library's on POSIX, Windows sockets' (ws2_32) on Windows.
#include "platform/resolver.h"

#include "platform/backend.h"
#include "platform/system_calls.h"

namespace nox::platform {

HostLookup::HostLookup(const char* hostName) noexcept {
  addrinfo* list = nullptr;
  if (systemCalls.lookUpHost(hostName, &list)) {
    list_ = list;
  }
}

HostLookup::~HostLookup() {
  if (list_ != nullptr) {
    systemCalls.releaseHostList(list_);
  }
}

namespace backend {

bool lookUpHost(const char* hostName, addrinfo** list) {
  addrinfo hints{};  // every field zero: any family, socket type and protocol
  *list = nullptr;
  // On Windows this fails with WSANOTINITIALISED unless the process has
  // called WSAStartup; that start-up is the calling program's business, never
  // the library's.
  if (getaddrinfo(hostName, "", &hints, list) != 0) {
    *list = nullptr;
    return false;
  }
  return true;
}

void releaseHostList(addrinfo* list) { freeaddrinfo(list); }

}  // namespace backend
}  // namespace nox::platform
