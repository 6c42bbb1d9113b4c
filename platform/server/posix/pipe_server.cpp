// pipe_server.cpp (POSIX) - one listening AF_UNIX SOCK_SEQPACKET socket in
// the pipe folder; every instance accepts from it. stop() writes to a
// self-pipe that every wait polls, which a signal handler may also do.
#include "platform/server/pipe_server.h"

#include "platform/posix/pipe_folder.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nox::pipeserver {

namespace {

// Reads errno, so it has to be called before anything else can change it after the failed call.
std::string systemMessage(const std::string& what) { return what + ": " + std::strerror(errno); }

// Creates `folder` and any missing parents.
bool makeFolders(const std::string& folder) {
  // Starts at 1 to step over a leading slash, then makes each prefix in turn: "/run/nox" gives
  // "/run" at 4 and "/run/nox" at 8.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      const std::string part = folder.substr(0, at);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
      }
    }
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the end result is checked
  // to be a folder.
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Owns every descriptor of the server. create() fills it step by step, and each early return there
// lets the destructor release what was acquired so far.
struct PipeServer::Impl {
  std::string location;
  int listener = -1;
  int stopRead = -1;
  int stopWrite = -1;
  std::atomic<bool> stopping{false};
  // One slot per instance, -1 while it has no client. The vector keeps its length after create(),
  // so threads driving different instances touch separate slots without a lock.
  std::vector<int> clients;
  // Set only once bind has succeeded; until then a failed create() must not delete a socket file
  // that belongs to another server.
  bool ownsSocketFile = false;

  ~Impl() {
    for (int fd : clients) {
      if (fd >= 0) {
        close(fd);
      }
    }
    if (listener >= 0) {
      close(listener);
    }
    if (ownsSocketFile) {
      unlink(location.c_str());
    }
    if (stopRead >= 0) {
      close(stopRead);
    }
    if (stopWrite >= 0) {
      close(stopWrite);
    }
  }

  // Waits until `fd` is readable or stop; -1 on timeout, 0 on stop, 1 when
  // readable.
  int waitReadable(int fd, int timeoutMs) {
    for (;;) {
      if (stopping.load()) {
        return 0;
      }
      // The stop pipe is polled beside `fd`, so that stop() also ends a wait without a time limit.
      pollfd waits[2] = {{fd, POLLIN, 0}, {stopRead, POLLIN, 0}};
      const int ready = poll(waits, 2, timeoutMs);
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready == 0) {
        return -1;
      }
      // Stop wins even when `fd` is ready too. The byte in the stop pipe is never read, so it
      // stays readable and wakes every waiting thread, not just the first.
      if (ready < 0 || (waits[1].revents & POLLIN) || stopping.load()) {
        return 0;
      }
      // A hang-up or error on `fd` also ends up here; the caller's next call on the descriptor
      // then reports it.
      return 1;
    }
  }
};

PipeServer::PipeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeServer::~PipeServer() = default;

std::unique_ptr<PipeServer> PipeServer::create(const std::string& name, unsigned instances,
                                               std::string& error) {
  if (instances == 0) {
    instances = 1;
  }
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    error = "bad pipe name '" + name + "'";
    return nullptr;
  }
  // From here on the object holds each resource as soon as it exists, so the returns below need no
  // clean-up of their own.
  auto impl = std::make_unique<Impl>();
  const std::string folder = platform::pipeFolder();
  impl->location = folder + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs its terminator inside sun_path, hence a length equal to the array's size is
  // already too long.
  if (impl->location.size() >= sizeof address.sun_path) {
    error = "socket path too long: " + impl->location;
    return nullptr;
  }
  std::memcpy(address.sun_path, impl->location.c_str(), impl->location.size() + 1);
  if (!makeFolders(folder)) {
    error = systemMessage("cannot create the pipe folder " + folder);
    return nullptr;
  }

  int stopPipe[2];
  // Non-blocking, so that stop() cannot hang in its write when the pipe is full after many calls.
  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = systemMessage("pipe");
    return nullptr;
  }
  impl->stopRead = stopPipe[0];
  impl->stopWrite = stopPipe[1];

  struct stat existing {};
  // lstat does not follow links: a symbolic link at the path counts as something other than a
  // socket and is left alone.
  if (lstat(impl->location.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      error = impl->location + " exists and is not a socket";
      return nullptr;
    }
    // A socket file that answers belongs to a running server, also when its
    // backlog is full (EAGAIN: the probe does not block to wait for room);
    // one that refuses is left over from a server that ended without
    // cleaning up.
    const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool live =
        probe >= 0 && (connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                       errno == EAGAIN);
    if (probe >= 0) {
      close(probe);
    }
    if (live) {
      error = impl->location + " is already served by another process";
      return nullptr;
    }
    // bind fails on a path that exists, even when no server listens there any more, so the
    // leftover file has to go first.
    unlink(impl->location.c_str());
  }

  // The listener must not block: a thread that loses the race for a connection would otherwise
  // hang in accept4, where stop() cannot wake it.
  impl->listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->listener < 0) {
    error = systemMessage("socket");
    return nullptr;
  }
  if (bind(impl->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = systemMessage("bind " + impl->location);
    return nullptr;
  }
  impl->ownsSocketFile = true;
  if (listen(impl->listener, static_cast<int>(instances)) != 0) {
    error = systemMessage("listen");
    return nullptr;
  }
  impl->clients.assign(instances, -1);
  return std::unique_ptr<PipeServer>(new PipeServer(std::move(impl)));
}

unsigned PipeServer::instances() const { return static_cast<unsigned>(impl_->clients.size()); }

const std::string& PipeServer::location() const { return impl_->location; }

bool PipeServer::accept(unsigned index) {
  // A reference to the slot, so disconnect() below resets the same variable. An index out of range
  // throws std::out_of_range.
  int& client = impl_->clients.at(index);
  if (client >= 0) {
    disconnect(index);
  }
  for (;;) {
    // There is no time limit here, so a result other than 1 means that the server was stopped or
    // the poll failed.
    if (impl_->waitReadable(impl_->listener, -1) != 1) {
      return false;
    }
    // Several instances wait on the one listener; another may have taken
    // the connection first (EAGAIN).
    const int fd = accept4(impl_->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      client = fd;
      return true;
    }
    // These errors concern one attempt only, such as a client that gave up before it was accepted;
    // the loop waits for the next one. Others end the call with the slot still at -1.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      return false;
    }
  }
}

ReadResult PipeServer::readMessage(unsigned index, std::string& out, std::size_t maxBytes,
                                   unsigned timeoutMs) {
  const int client = impl_->clients.at(index);
  if (client < 0) {
    return ReadResult::failed;
  }
  const int waited = impl_->waitReadable(client, static_cast<int>(timeoutMs));
  if (waited < 0) {
    return ReadResult::timedOut;
  }
  if (waited == 0) {
    return ReadResult::stopped;
  }
  // Repeats only after an interrupted recv; since peeking takes nothing, the message is still
  // queued for the next round.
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
    // A message of exactly `maxBytes` is still accepted.
    if (size > maxBytes) {
      char discard;
      // One recv consumes one whole message on a SOCK_SEQPACKET socket, and what does not fit is
      // discarded. A single byte of room is thus enough to drop it and leave the next message at
      // the front.
      recv(client, &discard, 1, MSG_TRUNC);
      return ReadResult::tooLarge;
    }
    const std::size_t before = out.size();
    // Grows `out` by the peeked length and receives behind what it held: with 10 bytes present and
    // a message of 25, it becomes 35 long and the data starts at offset 10.
    out.resize(before + size);
    const ssize_t got = recv(client, &out[before], size, 0);
    if (got < 0) {
      // Restores the caller's bytes before a retry or a failure, so that no filler stays behind.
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

void PipeServer::disconnect(unsigned index) {
  int& client = impl_->clients.at(index);
  if (client >= 0) {
    close(client);
    // Marks the slot free, which makes a second disconnect harmless and keeps the destructor from
    // closing a descriptor number that may since have been reused.
    client = -1;
  }
}

void PipeServer::stop() {
  // Only async-signal-safe work here.
  impl_->stopping.store(true);
  const char wake = 1;
  // The result does not matter: a full pipe already holds bytes that wake the waits.
  ssize_t ignored = write(impl_->stopWrite, &wake, 1);
  (void)ignored;
}

bool PipeServer::stopped() const { return impl_->stopping.load(); }

}  // namespace nox::pipeserver
