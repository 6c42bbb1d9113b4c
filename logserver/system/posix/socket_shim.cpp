// socket_shim.cpp (POSIX) - non-blocking sockets with poll for every wait;
// MSG_NOSIGNAL, so that a collector gone away gives EPIPE, not SIGPIPE.
#include "logserver/system/socket_shim.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace nox::collector::shim {

namespace {

// Wraps socket calls so that callers see an Outcome plus the raw errno instead of platform
// details. An address goes from resolve to open and beginConnect; while a call reports wouldBlock,
// the caller uses waitReady and tries again, or asks pendingError how a connect ended. This
// function sorts the errno values for all of them: temporary ones, including a connect in
// progress, become wouldBlock, and an oversized datagram becomes tooLarge.
Outcome outcomeOf(int code) {
  if (code == EINTR) {
    return Outcome::interrupted;
  }
  if (code == EAGAIN || code == EWOULDBLOCK || code == ENOBUFS || code == EINPROGRESS) {
    return Outcome::wouldBlock;
  }
  return code == EMSGSIZE ? Outcome::tooLarge : Outcome::failed;
}

}  // namespace

bool resolve(Transport transport, const std::string& host, const std::string& port,
             std::vector<Endpoint>& endpoints, std::string& error) {
  if (transport == Transport::unixDatagram) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its final zero: with Linux's 108-byte sun_path, 107 bytes fit and
    // 108 are refused.
    if (host.empty() || host.size() >= sizeof address.sun_path) {
      error = "the socket path is empty or longer than " +
              std::to_string(sizeof address.sun_path - 1) + " bytes";
      return false;
    }
    std::memcpy(address.sun_path, host.c_str(), host.size() + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    endpoints.push_back(Endpoint{AF_UNIX, SOCK_DGRAM, 0, {bytes, bytes + sizeof address}});
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = isStream(transport) ? SOCK_STREAM : SOCK_DGRAM;
  // The port must be a number; service names are not looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    // Only EAI_SYSTEM leaves its reason in errno; the other codes have texts of their own.
    error = "cannot resolve " + host + ": " +
            (status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status));
    return false;
  }
  // Endpoints are appended in the order the resolver prefers them, each with its own copy of the
  // address, so the list can be freed afterwards.
  for (const addrinfo* at = found; at; at = at->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at->ai_addr);
    endpoints.push_back(
        Endpoint{at->ai_family, at->ai_socktype, at->ai_protocol, {bytes, bytes + at->ai_addrlen}});
  }
  freeaddrinfo(found);
  return true;
}

Socket open(const Endpoint& endpoint, int& code) {
  const int fd =
      socket(endpoint.family, endpoint.type | SOCK_NONBLOCK | SOCK_CLOEXEC, endpoint.protocol);
  // Means something only when kNoSocket is returned; success does not reset errno.
  code = errno;
  return fd < 0 ? kNoSocket : fd;
}

void close(Socket socket) {
  if (socket != kNoSocket) {
    ::close(static_cast<int>(socket));
  }
}

Outcome beginConnect(Socket socket, const Endpoint& endpoint, int& code) {
  if (::connect(static_cast<int>(socket),
                reinterpret_cast<const sockaddr*>(endpoint.address.data()),
                static_cast<socklen_t>(endpoint.address.size())) == 0) {
    return Outcome::done;
  }
  // A connect still under way gives EINPROGRESS, hence wouldBlock: once the socket is writable,
  // pendingError tells whether it succeeded.
  code = errno;
  return outcomeOf(code);
}

// Reading SO_ERROR also clears it, so a second call no longer reports the same error.
int pendingError(Socket socket) {
  int code = 0;
  socklen_t size = sizeof code;
  if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &code, &size) != 0) {
    return errno;
  }
  return code;
}

Outcome sendSome(Socket socket, const char* data, std::size_t size, std::size_t& sent, int& code) {
  const ssize_t went = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  if (went >= 0) {
    // May be less than `size` on a stream; the caller sends the remainder.
    sent = static_cast<std::size_t>(went);
    return Outcome::done;
  }
  code = errno;
  return outcomeOf(code);
}

Outcome receiveSome(Socket socket, char* data, std::size_t size, std::size_t& got, int& code) {
  const ssize_t came = recv(static_cast<int>(socket), data, size, MSG_DONTWAIT);
  // Zero bytes also count as done: on a stream, `got` == 0 means the peer has closed its side.
  if (came >= 0) {
    got = static_cast<std::size_t>(came);
    return Outcome::done;
  }
  code = errno;
  return outcomeOf(code);
}

bool waitReady(Socket socket, bool forReading, int timeoutMs) {
  for (;;) {
    pollfd wait{static_cast<int>(socket), static_cast<short>(forReading ? POLLIN : POLLOUT), 0};
    const int ready = poll(&wait, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // True for an error or hang-up as well, which poll reports unasked; the next call on the
    // socket reveals it.
    return ready > 0;
  }
}

// Looks at the socket without waiting or consuming data. A pending error is taken first, then one
// byte is peeked to tell data from the end of the stream.
Peek peek(Socket socket, int& code) {
  const int fd = static_cast<int>(socket);
  pollfd wait{fd, POLLIN, 0};
  if (poll(&wait, 1, 0) <= 0) {
    return Peek::nothing;
  }
  code = pendingError(socket);
  if (code != 0) {
    return Peek::failed;
  }
  char byte;
  const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got > 0) {
    return Peek::data;
  }
  if (got == 0) {
    return Peek::end;
  }
  code = errno;
  return code == EAGAIN || code == EWOULDBLOCK || code == EINTR ? Peek::nothing : Peek::failed;
}

std::string describe(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

// The same limit that resolve enforces, one byte being kept for the final zero.
std::size_t maxSocketPath() { return sizeof(sockaddr_un{}.sun_path) - 1; }

std::string hostName() {
  char name[256] = {};
  // One byte less than the buffer, so the zeroed last byte still ends a name that was cut short.
  if (gethostname(name, sizeof name - 1) != 0) {
    return std::string();
  }
  return name;
}

std::uint32_t processId() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace nox::collector::shim
