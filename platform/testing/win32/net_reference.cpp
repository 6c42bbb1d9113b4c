// net_reference.cpp (Windows) - direct getaddrinfo and WSAStartup for tests.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/testing/net_reference.h"

namespace nox::testing {

DirectLookup lookUpDirectly(const std::string& host) {
  DirectLookup result;
  ADDRINFOA hints{};
  PADDRINFOA list = nullptr;
  if (getaddrinfo(host.c_str(), "", &hints, &list) != 0) {
    return result;
  }
  result.found = true;
  for (const ADDRINFOA* entry = list; entry != nullptr; entry = entry->ai_next) {
    result.addresses.emplace_back(reinterpret_cast<const char*>(entry->ai_addr), entry->ai_addrlen);
  }
  freeaddrinfo(list);
  return result;
}

bool startSocketLayer() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void stopSocketLayer() { WSACleanup(); }

bool socketLayerStarted() {
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) {
    return WSAGetLastError() != WSANOTINITIALISED;
  }
  closesocket(probe);
  return true;
}

bool platformResolvesWithoutStartup() { return lookUpDirectly("127.0.0.1").found; }

}  // namespace nox::testing
