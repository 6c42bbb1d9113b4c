// resolver.h - one name lookup through the platform's resolver.
//
// Windows: getaddrinfo/freeaddrinfo of Windows sockets. The library never
// starts the socket layer (WSAStartup); the process that looks names up must
// have done so, or every lookup fails. POSIX: getaddrinfo/freeaddrinfo of the
// C library.
#ifndef NOX_PLATFORM_RESOLVER_H
#define NOX_PLATFORM_RESOLVER_H

#include "platform/socket_types.h"

namespace nox::platform {

// Looks `hostName` (zero-terminated narrow text, passed on unchanged, the
// empty text included) up with getaddrinfo, service "" (so every address
// comes back with port 0) and all-zero hints (any family, any socket type,
// any protocol, no flags). The object owns the platform's result list for its
// whole life and releases it with freeaddrinfo when destroyed; a failed lookup
// (any non-zero result; the error code is not kept) owns nothing and shows an
// empty list. Blocks for as long as the platform's lookup takes. Not copyable.
class HostLookup {
 public:
  explicit HostLookup(const char* hostName) noexcept;
  ~HostLookup();

  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // The first entry of the result list, in the platform's order (follow
  // ai_next for the rest); null when the lookup failed. The entries belong to
  // this object.
  const addrinfo* first() const noexcept { return list_; }

 private:
  addrinfo* list_ = nullptr;
};

}  // namespace nox::platform

#endif  // NOX_PLATFORM_RESOLVER_H
