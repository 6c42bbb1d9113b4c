// collector_socket.cpp (Windows) - non-blocking Winsock sockets with select
// for every wait. The socket layer is started once, on the first connect, and
// never torn down: the log server uses it until its process ends.
#include "logserver/system/collector_socket.h"

// winsock2.h before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace nox::collector {

namespace {

std::string systemMessage(const std::string& what, int code) {
  return what + " failed (error " + std::to_string(code) + ")";
}

using Clock = std::chrono::steady_clock;

// Waits until `fd` can be written (or read, with `forReading`) or
// `deadline` passes; false on timeout or failure.
bool waitFor(SOCKET fd, bool forReading, Clock::time_point deadline) {
  // A deadline already past becomes a zero limit, so select looks once and returns; peerClosed
  // relies on this to poll. 2,500,000 microseconds left split into 2 s and 500,000 us.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  const long long micros = left.count() > 0 ? left.count() : 0;
  timeval limit{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(fd, &ready);
  // Winsock reports a failed non-blocking connect in this set and not in the writable one; without
  // it a refused connection would be waited on until the deadline.
  FD_SET(fd, &failed);
  const int count = forReading ? select(0, &ready, nullptr, &failed, &limit)
                               : select(0, nullptr, &ready, &failed, &limit);
  return count > 0 && FD_ISSET(fd, &ready);
}

bool startSocketLayer(std::string& error) {
  static std::once_flag once;
  static int status = 0;
  // Threads that arrive during the first call wait for it, and the kept status gives later callers
  // the same failure. WSAStartup returns its error code directly.
  std::call_once(once, [] {
    WSADATA data;
    status = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (status != 0) {
    error = systemMessage("WSAStartup", status);
    return false;
  }
  return true;
}

}  // namespace

// Owns the socket: connect hands it over only once connected, and destroying the CollectorSocket
// closes it.
struct CollectorSocket::Impl {
  SOCKET fd = INVALID_SOCKET;
  bool stream = false;
  ~Impl() {
    if (fd != INVALID_SOCKET) {
      closesocket(fd);
    }
  }
};

CollectorSocket::CollectorSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CollectorSocket::~CollectorSocket() = default;

std::unique_ptr<CollectorSocket> CollectorSocket::connect(Transport transport,
                                                          const std::string& host,
                                                          const std::string& port,
                                                          unsigned timeoutMs, std::string& error) {
  if (transport == Transport::unixDatagram) {
    error = "unix datagram sockets are not available on this system";
    return nullptr;
  }
  if (!startSocketLayer(error)) {
    return nullptr;
  }
  // One deadline for the whole attempt: resolving the name uses it up too, and the addresses share
  // what is left.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto impl = std::make_unique<Impl>();
  impl->stream = transport == Transport::tcp;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = impl->stream ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    error = systemMessage("resolving " + host, status);
    return nullptr;
  }
  // Stands only if the list is empty; a socket or connect failure below replaces it, so the caller
  // reads about the latest one.
  error = "no address for " + host;
  for (addrinfo* at = found; at; at = at->ai_next) {
    SOCKET fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (fd == INVALID_SOCKET) {
      error = systemMessage("socket", WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    bool connected = ioctlsocket(fd, FIONBIO, &nonBlocking) == 0;
    // For a datagram socket this only fixes the peer address, so it normally succeeds at once; a
    // stream's handshake usually goes on in the background and gives WSAEWOULDBLOCK.
    if (connected && ::connect(fd, at->ai_addr, static_cast<int>(at->ai_addrlen)) != 0) {
      const int code = WSAGetLastError();
      if (code != WSAEWOULDBLOCK) {
        connected = false;
        error = systemMessage("connect", code);
      } else {
        // Done (writable), failed (in the error set: SO_ERROR tells why) or
        // still pending at the deadline.
        const bool done = waitFor(fd, false, deadline);
        int result = 0;
        int size = sizeof result;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &size);
        connected = done && result == 0;
        // waitFor returns false for a failure as well as a timeout, so SO_ERROR decides: nonzero
        // is the reason, zero without done means time ran out.
        error = result != 0 ? systemMessage("connect", result)
                            : std::string(done ? "" : "connect: timed out");
      }
    }
    if (connected) {
      impl->fd = fd;
      break;
    }
    closesocket(fd);
  }
  freeaddrinfo(found);
  if (impl->fd == INVALID_SOCKET) {
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<CollectorSocket>(new CollectorSocket(std::move(impl)));
}

// The body runs before the size is tested, so an empty datagram is still sent once. On a stream, a
// failure may come after the first part of the bytes has gone out.
SendResult CollectorSocket::send(const std::string& bytes, unsigned timeoutMs, std::string& error) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t at = 0;
  do {
    // Winsock's send takes an int length, so larger buffers go in pieces: 3 GiB needs at least
    // three calls.
    const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - at, 1 << 30));
    const int sent = ::send(impl_->fd, bytes.data() + at, piece, 0);
    if (sent != SOCKET_ERROR) {
      at += static_cast<std::size_t>(sent);
      // A datagram goes out whole or not at all, so one success ends the call; a stream may take
      // part and loops for the rest.
      if (!impl_->stream) {
        return SendResult::sent;
      }
      continue;
    }
    const int code = WSAGetLastError();
    if (code == WSAEMSGSIZE) {
      error = systemMessage("send", code);
      return SendResult::tooLarge;
    }
    if (code != WSAEWOULDBLOCK && code != WSAENOBUFS) {
      error = systemMessage("send", code);
      return SendResult::failed;
    }
    // The deadline covers the whole call, so a peer that reads slowly cannot extend it piece by
    // piece.
    if (!waitFor(impl_->fd, false, deadline)) {
      error = "send: timed out";
      return SendResult::failed;
    }
  } while (at < bytes.size());
  return SendResult::sent;
}

bool CollectorSocket::peerClosed() {
  if (!impl_->stream || !waitFor(impl_->fd, true, Clock::now())) {
    return false;
  }
  char byte;
  // Readable means data, an orderly close or an error. MSG_PEEK leaves waiting data in place; 0 is
  // the close.
  const int got = recv(impl_->fd, &byte, 1, MSG_PEEK);
  return got == 0 || (got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
}

bool transportAvailable(Transport transport) { return transport != Transport::unixDatagram; }

std::string hostName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) {
    return std::string();
  }
  // On success size no longer holds the capacity but the name's length without its terminator.
  return std::string(name, size);
}

std::uint32_t processId() { return GetCurrentProcessId(); }

}  // namespace nox::collector
