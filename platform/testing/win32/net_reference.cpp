// net_reference.cpp (Windows) - WSAStartup and its probe for tests.
#include <winsock2.h>

#include <cstdio>

#include "platform/testing/net_reference.h"

namespace nox::testing {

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

void endProcessWithoutSocketTeardown(int code) {
  std::fflush(nullptr);
  // Unlike ExitProcess, no library is told that the process detaches.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // not reached
}

}  // namespace nox::testing
