// socket_shim.cpp (Windows) - non-blocking Winsock sockets with select for
// every wait. The socket layer is started once, on the first resolve, and
// never torn down: the log server uses it until its process ends.
#include "logserver/system/socket_shim.h"

// winsock2.h before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <mutex>

namespace nox::collector::shim {

namespace {

SOCKET handle(Socket socket) { return static_cast<SOCKET>(socket); }

Outcome outcomeOf(int code) {
  if (code == WSAEINTR) {
    return Outcome::interrupted;
  }
  if (code == WSAEWOULDBLOCK || code == WSAENOBUFS || code == WSAEINPROGRESS) {
    return Outcome::wouldBlock;
  }
  return code == WSAEMSGSIZE ? Outcome::tooLarge : Outcome::failed;
}

bool startSocketLayer(std::string& error) {
  static std::once_flag once;
  static int status = 0;
  std::call_once(once, [] {
    WSADATA data;
    status = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (status != 0) {
    error = describe("WSAStartup", status);
    return false;
  }
  return true;
}

}  // namespace

bool resolve(Transport transport, const std::string& host, const std::string& port,
             std::vector<Endpoint>& endpoints, std::string& error) {
  if (transport == Transport::unixDatagram) {
    error = "unix datagram sockets are not available on this system";
    return false;
  }
  if (!startSocketLayer(error)) {
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = isStream(transport) ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    error = describe("cannot resolve " + host, status);
    return false;
  }
  for (const addrinfo* at = found; at; at = at->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at->ai_addr);
    endpoints.push_back(
        Endpoint{at->ai_family, at->ai_socktype, at->ai_protocol, {bytes, bytes + at->ai_addrlen}});
  }
  freeaddrinfo(found);
  return true;
}

Socket open(const Endpoint& endpoint, int& code) {
  const SOCKET socket = WSASocketW(endpoint.family, endpoint.type, endpoint.protocol, nullptr, 0,
                                   WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    code = WSAGetLastError();
    return kNoSocket;
  }
  u_long nonBlocking = 1;
  if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
    code = WSAGetLastError();
    closesocket(socket);
    return kNoSocket;
  }
  return static_cast<Socket>(socket);
}

void close(Socket socket) {
  if (socket != kNoSocket) {
    closesocket(handle(socket));
  }
}

Outcome beginConnect(Socket socket, const Endpoint& endpoint, int& code) {
  if (::connect(handle(socket), reinterpret_cast<const sockaddr*>(endpoint.address.data()),
                static_cast<int>(endpoint.address.size())) == 0) {
    return Outcome::done;
  }
  code = WSAGetLastError();
  return outcomeOf(code);
}

int pendingError(Socket socket) {
  int code = 0;
  int size = sizeof code;
  if (getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) !=
      0) {
    return WSAGetLastError();
  }
  return code;
}

Outcome sendSome(Socket socket, const char* data, std::size_t size, std::size_t& sent, int& code) {
  const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  const int went = ::send(handle(socket), data, piece, 0);
  if (went != SOCKET_ERROR) {
    sent = static_cast<std::size_t>(went);
    return Outcome::done;
  }
  code = WSAGetLastError();
  return outcomeOf(code);
}

Outcome receiveSome(Socket socket, char* data, std::size_t size, std::size_t& got, int& code) {
  const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  const int came = recv(handle(socket), data, piece, 0);
  if (came != SOCKET_ERROR) {
    got = static_cast<std::size_t>(came);
    return Outcome::done;
  }
  code = WSAGetLastError();
  return outcomeOf(code);
}

bool waitReady(Socket socket, bool forReading, int timeoutMs) {
  // A failed connect shows in the error set, not as writable.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(handle(socket), &ready);
  FD_SET(handle(socket), &failed);
  const int count = forReading ? select(0, &ready, nullptr, &failed, &limit)
                               : select(0, nullptr, &ready, &failed, &limit);
  return count > 0;
}

Peek peek(Socket socket, int& code) {
  if (!waitReady(socket, true, 0)) {
    return Peek::nothing;
  }
  // A reset shows as the socket's error, which a look at the bytes may not
  // report (Wine's recv gives 0 for it as for an orderly close).
  code = pendingError(socket);
  if (code != 0) {
    return Peek::failed;
  }
  char byte;
  const int got = recv(handle(socket), &byte, 1, MSG_PEEK);
  if (got > 0) {
    return Peek::data;
  }
  if (got == 0) {
    // Here a reset may also read as the end of the stream (Wine reports
    // both so), so the end counts as a failure: what is in flight goes
    // again rather than being taken as read.
    code = WSAECONNRESET;
    return Peek::failed;
  }
  code = WSAGetLastError();
  return code == WSAEWOULDBLOCK ? Peek::nothing : Peek::failed;
}

std::string describe(const std::string& what, int code) {
  return what + " failed (error " + std::to_string(code) + ")";
}

std::size_t maxSocketPath() { return 0; }

std::string hostName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) {
    return std::string();
  }
  return std::string(name, size);
}

std::uint32_t processId() { return GetCurrentProcessId(); }

}  // namespace nox::collector::shim
