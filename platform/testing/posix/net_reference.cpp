// net_reference.cpp (POSIX) - direct getaddrinfo for tests; POSIX sockets
// need no start-up.
#include <netdb.h>
#include <sys/socket.h>

#include "platform/testing/net_reference.h"

namespace nox::testing {

DirectLookup lookUpDirectly(const std::string& host) {
  DirectLookup result;
  addrinfo hints{};
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), "", &hints, &list) != 0) {
    return result;
  }
  result.found = true;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    result.addresses.emplace_back(reinterpret_cast<const char*>(entry->ai_addr), entry->ai_addrlen);
  }
  freeaddrinfo(list);
  return result;
}

bool startSocketLayer() { return true; }

void stopSocketLayer() {}

bool socketLayerStarted() { return true; }

bool platformResolvesWithoutStartup() { return true; }

}  // namespace nox::testing
