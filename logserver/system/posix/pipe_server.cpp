// pipe_server.cpp (POSIX) - one listening AF_UNIX SOCK_SEQPACKET socket in
// the pipe folder; each accepted socket is a connection. stop() writes to a
// self-pipe that every wait polls, which a signal handler may also do.
#include "logserver/system/pipe_server.h"

#include "logserver/system/posix/pipe_server_impl.h"
#include "platform/posix/pipe_folder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nox::pipeserver {

namespace {

std::string systemMessage(const std::string& what) { return what + ": " + std::strerror(errno); }

// Creates `folder` and any missing parents.
bool makeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      const std::string part = folder.substr(0, at);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
      }
    }
  }
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the pipe folder is the server's alone: another user who may
// create, rename or remove entries in it could put a socket of their own
// in the place of the server's and receive the clients' records. True when
// this server's user (or root) owns it and no one else may write in it,
// unless the sticky bit keeps each user to their own entries.
bool folderIsOurs(const std::string& folder, std::string& error) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    error = systemMessage("cannot examine the pipe folder " + folder);
    return false;
  }
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    error = "the pipe folder " + folder + " is owned by user " + std::to_string(info.st_uid) +
            ", not by this server's user " + std::to_string(geteuid()) + " or root; refused";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    error = "the pipe folder " + folder +
            " may be written by other users (its group or everyone) without the sticky bit; "
            "refused";
    return false;
  }
  return true;
}

// Waits until `fd` is readable or stop; -1 on timeout, 0 on stop, 1 when
// readable. A negative `timeoutMs` waits without limit.
int waitReadable(const StopSignal& stop, int fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (stop.raised.load()) {
      return 0;
    }
    int wait = timeoutMs;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop.read, POLLIN, 0}};
    const int ready = poll(waits, 2, wait);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      return -1;
    }
    if (ready < 0 || (waits[1].revents & POLLIN) || stop.raised.load()) {
      return 0;
    }
    return 1;
  }
}

}  // namespace

struct PipeConnection::Impl {
  const StopSignal* stop = nullptr;
  int fd = -1;
  PeerIdentity peer;
};

PipeConnection::PipeConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PipeConnection::~PipeConnection() {
  if (impl_->fd >= 0) {
    close(impl_->fd);
  }
}

const PeerIdentity& PipeConnection::peer() const { return impl_->peer; }

ReadResult PipeConnection::readMessage(std::string& out, std::size_t maxBytes, unsigned timeoutMs) {
  const int client = impl_->fd;
  const int waited = waitReadable(*impl_->stop, client, static_cast<int>(timeoutMs));
  if (waited < 0) {
    return ReadResult::timedOut;
  }
  if (waited == 0) {
    return ReadResult::stopped;
  }
  for (;;) {
    // The length of the next message, without taking it.
    const ssize_t length = recv(client, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0 && errno == EINTR) {
      continue;
    }
    if (length < 0) {
      return errno == ECONNRESET ? ReadResult::closed : ReadResult::failed;
    }
    if (length == 0) {
      return ReadResult::closed;
    }
    const std::size_t size = static_cast<std::size_t>(length);
    if (size > maxBytes) {
      char discard;
      recv(client, &discard, 1, MSG_TRUNC | MSG_DONTWAIT);
      return ReadResult::tooLarge;
    }
    const std::size_t before = out.size();
    out.resize(before + size);
    const ssize_t got = recv(client, &out[before], size, MSG_DONTWAIT);
    if (got < 0) {
      out.resize(before);
      if (errno == EINTR) {
        continue;
      }
      return ReadResult::failed;
    }
    out.resize(before + static_cast<std::size_t>(got));
    return ReadResult::message;
  }
}

PipeServer::PipeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeServer::~PipeServer() = default;

namespace {

// True when the socket at `address` answers: a running server's, also when
// its backlog is full (EAGAIN: the probe does not block to wait for room).
// One that refuses is left over from a server that ended without cleaning
// up. The probe connects and closes at once: the server reads no record.
bool socketAnswers(const platform::PipeSocketAddress& address) {
  const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const bool live =
      probe >= 0 && (connect(probe, address.address(), address.size()) == 0 || errno == EAGAIN);
  if (probe >= 0) {
    close(probe);
  }
  return live;
}

}  // namespace

bool pipeIsServed(const std::string& name, std::string& location) {
  platform::PipeSocketAddress address;
  std::string ignored;
  if (!address.make(platform::pipeFolder(), name, ignored)) {
    return false;
  }
  location = address.path();
  struct stat existing {};
  return lstat(location.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode) &&
         socketAnswers(address);
}

std::string defaultPipeAccess() { return std::string(); }

bool checkPipeAccess(const std::string& access, std::string& error) {
  if (!access.empty()) {
    error = "a security descriptor is for the Windows pipe";
    return false;
  }
  return true;
}

std::unique_ptr<PipeServer> PipeServer::create(const std::string& name, unsigned limit,
                                               std::string& error, const std::string& access) {
  if (!checkPipeAccess(access, error)) {
    return nullptr;
  }
  if (limit == 0) {
    limit = 1;
  }
  auto impl = std::make_unique<Impl>();
  const std::string folder = platform::pipeFolder();
  if (!makeFolders(folder)) {
    error = systemMessage("cannot create the pipe folder " + folder);
    return nullptr;
  }
  if (!folderIsOurs(folder, error)) {
    return nullptr;
  }
  if (!impl->address.make(folder, name, error)) {
    return nullptr;
  }
  const std::string& location = impl->address.path();

  int stopPipe[2];
  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = systemMessage("pipe");
    return nullptr;
  }
  impl->stop.read = stopPipe[0];
  impl->stop.write = stopPipe[1];

  struct stat existing {};
  if (lstat(location.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      error = location + " exists and is not a socket";
      return nullptr;
    }
    if (socketAnswers(impl->address)) {
      error = location + " is already served by another process";
      return nullptr;
    }
    unlink(location.c_str());
  }

  impl->listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->listener < 0) {
    error = systemMessage("socket");
    return nullptr;
  }
  if (bind(impl->listener, impl->address.address(), impl->address.size()) != 0) {
    error = systemMessage("bind " + location);
    return nullptr;
  }
  impl->ownsSocketFile = true;
  if (listen(impl->listener, static_cast<int>(limit)) != 0) {
    error = systemMessage("listen");
    return nullptr;
  }
  return std::unique_ptr<PipeServer>(new PipeServer(std::move(impl)));
}

const std::string& PipeServer::location() const { return impl_->address.path(); }

std::unique_ptr<PipeConnection> PipeServer::accept() {
  // Made before the client is taken, so that nothing can fail between.
  auto connection = std::make_unique<PipeConnection::Impl>();
  connection->stop = &impl_->stop;
  for (;;) {
    if (waitReadable(impl_->stop, impl_->listener, -1) != 1) {
      return nullptr;
    }
    const int fd = accept4(impl_->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      return nullptr;
    }
    connection->fd = fd;
    // The credentials the kernel recorded when the client connected.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
        size == sizeof credentials) {
      connection->peer.hasProcessId = credentials.pid > 0;
      connection->peer.processId = static_cast<std::uint32_t>(credentials.pid);
      connection->peer.hasUserId = true;
      connection->peer.userId = credentials.uid;
    }
    return std::unique_ptr<PipeConnection>(new PipeConnection(std::move(connection)));
  }
}

void PipeServer::stop() {
  // Only async-signal-safe work here.
  impl_->stop.raised.store(true);
  const char wake = 1;
  ssize_t ignored = write(impl_->stop.write, &wake, 1);
  (void)ignored;
}

bool PipeServer::stopped() const { return impl_->stop.raised.load(); }

}  // namespace nox::pipeserver
