// collector_socket.cpp (POSIX) - non-blocking sockets with poll for every
// wait; MSG_NOSIGNAL, so that a collector gone away gives EPIPE, not SIGPIPE.
#include "logserver/system/collector_socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace nox::collector {

namespace {

// Callers pass errno as an argument straight after the failing call, so it is read before building
// the text can change it.
std::string systemMessage(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and never goes below 0: poll takes a negative timeout as no
// limit, so a deadline already past must give 0, a look without waiting.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `deadline`; false on timeout or failure.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out afresh on each pass, so signals that interrupt poll cannot stretch
  // the wait beyond the deadline.
  for (;;) {
    pollfd wait{fd, events, 0};
    const int ready = poll(&wait, 1, remainingMs(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // Also true when poll reports only POLLERR or POLLHUP, so the caller still has to ask the
    // socket what happened.
    return ready > 0;
  }
}

// Connects the non-blocking `fd`; a stream may take until `deadline`.
bool connectSocket(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline,
                   std::string& error) {
  if (::connect(fd, address, length) == 0) {
    return true;
  }
  // After either code the connection attempt goes on in the kernel; calling connect again would
  // not be the way to learn its outcome.
  if (errno != EINPROGRESS && errno != EINTR) {
    error = systemMessage("connect", errno);
    return false;
  }
  if (!waitFor(fd, POLLOUT, deadline)) {
    error = "connect: timed out";
    return false;
  }
  // Writability only says that the attempt has ended. SO_ERROR tells how: 0 for connected,
  // otherwise the code, such as ECONNREFUSED.
  int code = 0;
  socklen_t size = sizeof code;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0 || code != 0) {
    error = systemMessage("connect", code != 0 ? code : errno);
    return false;
  }
  return true;
}

}  // namespace

// Owns the descriptor from the moment fd is set, so the early returns in connect() close it
// through this destructor; -1 means there is none to close.
struct CollectorSocket::Impl {
  int fd = -1;
  bool stream = false;
  ~Impl() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

CollectorSocket::CollectorSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CollectorSocket::~CollectorSocket() = default;

std::unique_ptr<CollectorSocket> CollectorSocket::connect(Transport transport,
                                                          const std::string& host,
                                                          const std::string& port,
                                                          unsigned timeoutMs, std::string& error) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto impl = std::make_unique<Impl>();
  impl->stream = transport == Transport::tcp;
  if (transport == Transport::unixDatagram) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating null: with a sun_path of 108 bytes, 107 is the
    // longest that passes.
    if (host.empty() || host.size() >= sizeof address.sun_path) {
      error = "socket path empty or too long: " + host;
      return nullptr;
    }
    std::memcpy(address.sun_path, host.c_str(), host.size() + 1);
    impl->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (impl->fd < 0) {
      error = systemMessage("socket", errno);
      return nullptr;
    }
    if (!connectSocket(impl->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                       deadline, error)) {
      return nullptr;
    }
    return std::unique_ptr<CollectorSocket>(new CollectorSocket(std::move(impl)));
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = impl->stream ? SOCK_STREAM : SOCK_DGRAM;
  // The port must be a number in text, such as "514"; a service name makes getaddrinfo fail.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(status);
    return nullptr;
  }
  // Stands only if the list gives nothing to try; each failed address overwrites it, so the caller
  // sees the last failure.
  error = "no address for " + host;
  // All addresses share one deadline: of 3000 ms, a first address refused after 1000 leaves 2000
  // for the rest. For UDP, connect only sets the peer, so success does not show that a collector
  // listens.
  for (addrinfo* at = found; at; at = at->ai_next) {
    const int fd =
        socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      error = systemMessage("socket", errno);
      continue;
    }
    if (connectSocket(fd, at->ai_addr, at->ai_addrlen, deadline, error)) {
      impl->fd = fd;
      break;
    }
    // This descriptor was never handed to impl, so it has to be closed here.
    close(fd);
  }
  freeaddrinfo(found);
  if (impl->fd < 0) {
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<CollectorSocket>(new CollectorSocket(std::move(impl)));
}

SendResult CollectorSocket::send(const std::string& bytes, unsigned timeoutMs, std::string& error) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t at = 0;
  do {
    // A stream may take only part: if 600 of 1000 bytes go out, the next pass sends 400 from
    // offset 600.
    const ssize_t sent = ::send(impl_->fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent >= 0) {
      at += static_cast<std::size_t>(sent);
      if (!impl_->stream) {
        return SendResult::sent;  // a datagram goes whole or not at all
      }
      continue;
    }
    const int code = errno;
    if (code == EINTR) {
      continue;
    }
    if (code == EMSGSIZE) {
      error = systemMessage("send", code);
      return SendResult::tooLarge;
    }
    // These codes mean no room at present, so they lead to a wait; any other ends the send.
    if (code != EAGAIN && code != EWOULDBLOCK && code != ENOBUFS) {
      error = systemMessage("send", code);
      return SendResult::failed;
    }
    if (!waitFor(impl_->fd, POLLOUT, deadline)) {
      error = "send: timed out";
      return SendResult::failed;
    }
  } while (at < bytes.size());
  return SendResult::sent;
}

bool CollectorSocket::peerClosed() {
  if (!impl_->stream) {
    return false;
  }
  pollfd wait{impl_->fd, POLLIN, 0};
  if (poll(&wait, 1, 0) <= 0) {
    return false;
  }
  char byte;
  // MSG_PEEK leaves the byte in the queue. A result of 0 is the peer's orderly end, which poll
  // also reports as readable.
  const ssize_t got = recv(impl_->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return false;
  }
  return got <= 0 || (wait.revents & (POLLERR | POLLHUP)) != 0;
}

bool transportAvailable(Transport) { return true; }

std::string hostName() {
  char name[256] = {};
  // The last byte stays zero, since a name cut to fit may come back without its terminator.
  if (gethostname(name, sizeof name - 1) != 0) {
    return std::string();
  }
  return name;
}

std::uint32_t processId() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace nox::collector
