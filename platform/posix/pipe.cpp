// pipe.cpp (POSIX) - the named-pipe client of pipe.h as an AF_UNIX
// SOCK_SEQPACKET socket in the pipe folder (pipe_folder.h). A sequenced-packet
// socket keeps each write one message, as a message-type pipe does. A record
// to a server with room costs the calls of a bare socket: socket, connect,
// send, close.
#include "platform/backend.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/posix/last_error.h"
#include "platform/posix/pipe_folder.h"
#include "platform/posix/socket_address.h"
#include "platform/unicode.h"

namespace nox::platform {

const WideChar kPipePathPrefix[] = u"\\\\.\\pipe\\";

namespace backend {

namespace {

// The socket address of the pipe path "\\.\pipe\NAME": <folder>/NAME. False
// for a path of another form, or a name that would leave the folder or has
// no address (socket_address.h).
bool socketAddress(const WideChar* path, PipeSocketAddress& address) {
  const WideChar* name = path;
  for (const WideChar* p = kPipePathPrefix; *p; ++p, ++name) {
    if (*name != *p) {
      return false;
    }
  }
  // A name with a lone surrogate has no UTF-8 form of its own: refused.
  std::string utf8Name;
  if (!unicode::appendUtf8(name, std::char_traits<WideChar>::length(name), utf8Name)) {
    return false;
  }
  std::string error;
  return address.make(pipeFolder(), utf8Name, error);
}

// The busy pipe: `fd` (non-blocking) found the server's backlog full. Waits
// in one blocking connect, bounded by the socket's send time limit, which
// the system applies to a connect on a local socket: the connect returns as
// soon as the server takes a waiting client off its backlog, or with EAGAIN
// once `budgetMs` is used up. All waits of the open share the one budget,
// also when a signal cuts one short. True once connected.
bool waitForPlace(int fd, const PipeSocketAddress& address, std::uint32_t budgetMs) {
  // F_SETFL with no flags: O_NONBLOCK is the only status flag the socket
  // was given.
  if (fcntl(fd, F_SETFL, 0) != 0) {
    return false;
  }
  // The backend's own tick count, not the call table's: a test that stops
  // the library's clock must not stop this wait. Its grain (a kernel tick)
  // is far below the budget's.
  const std::uint32_t start = tickCount();
  for (;;) {
    // Unsigned, the difference is right across the wrap. A time limit of 0
    // would mean none at all.
    const std::uint32_t spent = tickCount() - start;
    if (spent >= budgetMs) {
      return false;
    }
    const std::uint32_t left = budgetMs - spent;
    timeval limit{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
      return false;
    }
    if (connect(fd, address.address(), address.size()) == 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

// The handle carries the descriptor plus one, so that descriptor 0 is not
// taken for "no connection".
PipeHandle toHandle(int fd) {
  return reinterpret_cast<PipeHandle>(  // NOLINT(performance-no-int-to-ptr)
      static_cast<std::intptr_t>(fd) + 1);
}
int toFd(PipeHandle pipe) { return static_cast<int>(reinterpret_cast<std::intptr_t>(pipe) - 1); }

}  // namespace

// The last error of a failed open, as Windows gives it: no pipe of that name
// (also a path that is no pipe path, or a socket with no server behind it)
// is ERROR_FILE_NOT_FOUND, a pipe that stayed busy for the whole wait
// ERROR_PIPE_BUSY, anything else the errno's own code.
PipeHandle openPipe(const WideChar* path, std::uint32_t busyWaitMs) {
  PipeSocketAddress address;
  if (!path || !socketAddress(path, address)) {
    posix::setLastErrorCode(posix::kErrorFileNotFound);
    return nullptr;
  }
  // Non-blocking: a pipe with room connects at once, and a full backlog (the
  // busy pipe) shows as EAGAIN instead of a wait without end. The socket
  // stays so; writePipe waits for room itself.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    posix::failWithErrno();
    return nullptr;
  }
  int connected = connect(fd, address.address(), address.size());
  while (connected != 0 && errno == EINTR) {
    connected = connect(fd, address.address(), address.size());
  }
  if (connected != 0) {
    const bool busy = errno == EAGAIN;
    if (!busy || !waitForPlace(fd, address, busyWaitMs)) {
      const int error = errno;
      close(fd);
      posix::setLastErrorCode(busy ? posix::kErrorPipeBusy
                              : (error == ENOENT || error == ECONNREFUSED)
                                  ? posix::kErrorFileNotFound
                                  : posix::windowsErrorFromErrno(error));
      return nullptr;
    }
  }
  return toHandle(fd);
}

bool setPipeMessageMode(PipeHandle pipe) {
  // Nothing to ask the system: every handle comes from openPipe, a
  // sequenced-packet socket, which reads in messages already, and connect
  // refuses a server socket of another type (EPROTOTYPE).
  return pipe != nullptr;
}

PipeWriteStatus writePipe(PipeHandle pipe, const void* data, unsigned size, unsigned& written) {
  written = 0;
  for (;;) {
    ssize_t sent = send(toFd(pipe), data, size, MSG_NOSIGNAL);
    if (sent >= 0) {
      written = static_cast<unsigned>(sent);
      return PipeWriteStatus::ok;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The server's queue is full: wait for room, as a write on a pipe
      // does, however long it takes. A server that goes away ends the wait,
      // and the next send fails.
      pollfd room{toFd(pipe), POLLOUT, 0};
      if (poll(&room, 1, -1) < 0 && errno != EINTR) {
        return PipeWriteStatus::failed;
      }
      continue;
    }
    return (errno == ENOBUFS || errno == ENOMEM) ? PipeWriteStatus::noResources
                                                 : PipeWriteStatus::failed;
  }
}

void closePipe(PipeHandle pipe) {
  if (pipe) {
    close(toFd(pipe));
  }
}

}  // namespace backend
}  // namespace nox::platform
