// pipe_server_impl.h (POSIX) - the pipe server's parts that the connection
// loop of the same target serves from: the listening socket and the stop
// self-pipe.
#ifndef NOX_LOGSERVER_SYSTEM_POSIX_PIPE_SERVER_IMPL_H
#define NOX_LOGSERVER_SYSTEM_POSIX_PIPE_SERVER_IMPL_H

#include <atomic>

#include <unistd.h>

#include "logserver/system/pipe_server.h"
#include "platform/posix/socket_address.h"

namespace nox::pipeserver {

// The stop self-pipe: readable once stop() was called.
struct StopSignal {
  int read = -1;
  int write = -1;
  std::atomic<bool> raised{false};
};

struct PipeServer::Impl {
  platform::PipeSocketAddress address;
  int listener = -1;
  StopSignal stop;
  bool ownsSocketFile = false;

  ~Impl() {
    if (listener >= 0) {
      close(listener);
    }
    if (ownsSocketFile) {
      unlink(address.path().c_str());
    }
    if (stop.read >= 0) {
      close(stop.read);
    }
    if (stop.write >= 0) {
      close(stop.write);
    }
  }
};

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_POSIX_PIPE_SERVER_IMPL_H
