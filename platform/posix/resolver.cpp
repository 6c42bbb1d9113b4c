// resolver.cpp (POSIX) - name lookups through the C library's resolver.
#include "platform/resolver.h"

namespace nox::platform {

HostLookup::HostLookup(const char* hostName) noexcept {
  addrinfo hints{};  // every field zero: any family, socket type and protocol
  addrinfo* list = nullptr;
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
