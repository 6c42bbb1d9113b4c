// pipe.cpp (POSIX) - the named-pipe client of pipe.h as an AF_UNIX
// SOCK_SEQPACKET socket in the pipe folder (pipe_folder.h). A sequenced-packet
// socket keeps each write one message, as a message-type pipe does.
#include "platform/backend.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/pipe_folder.h"
#include "platform/posix/socket_address.h"
#include "platform/utf16_to_utf8.h"

namespace nox::platform {

const WideChar kPipePathPrefix[] = u"\\\\.\\pipe\\";

namespace backend {

namespace {

// How often a busy pipe is tried again while its backlog is full.
constexpr long kBusyPollNs = 5L * 1000 * 1000;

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
  if (!appendUtf8(name, std::char_traits<WideChar>::length(name), utf8Name)) {
    return false;
  }
  std::string error;
  return address.make(pipeFolder(), utf8Name, error);
}

std::int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The handle carries the descriptor plus one, so that descriptor 0 is not
// taken for "no connection".
PipeHandle toHandle(int fd) {
  return reinterpret_cast<PipeHandle>(  // NOLINT(performance-no-int-to-ptr)
      static_cast<std::intptr_t>(fd) + 1);
}
int toFd(PipeHandle pipe) { return static_cast<int>(reinterpret_cast<std::intptr_t>(pipe) - 1); }

}  // namespace

PipeHandle openPipe(const WideChar* path, std::uint32_t busyWaitMs) {
  PipeSocketAddress address;
  if (!path || !socketAddress(path, address)) {
    return nullptr;
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return nullptr;
  }
  // Non-blocking only while connecting: a full backlog then shows as EAGAIN
  // (the busy pipe) instead of an endless block.
  bool busy = false;
  std::int64_t deadline = 0;
  for (;;) {
    if (connect(fd, address.address(), address.size()) == 0) {
      break;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN) {
      close(fd);
      return nullptr;
    }
    if (!busy) {
      busy = true;
      deadline = monotonicMs() + busyWaitMs;
    } else if (monotonicMs() >= deadline) {
      close(fd);
      return nullptr;
    }
    timespec pause{0, kBusyPollNs};
    nanosleep(&pause, nullptr);
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  return toHandle(fd);
}

bool setPipeMessageMode(PipeHandle pipe) {
  // A sequenced-packet socket reads in messages already, and connect has
  // refused a server socket of another type (EPROTOTYPE); what is left to
  // check is that the handle is such a socket.
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(toFd(pipe), SOL_SOCKET, SO_TYPE, &type, &size) != 0) {
    return false;
  }
  return type == SOCK_SEQPACKET;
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
