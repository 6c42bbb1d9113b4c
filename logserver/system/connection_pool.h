// connection_pool.h - serves the connections of a pipe server, each on a
// thread of its own, so that a client that is slow or silent holds up no
// other. The threads grow with demand up to a cap; at the cap new clients
// wait (POSIX: in the listen backlog; Windows: the pipe is busy) until a
// connection ends.
#ifndef NOX_LOGSERVER_SYSTEM_CONNECTION_POOL_H
#define NOX_LOGSERVER_SYSTEM_CONNECTION_POOL_H

#include <functional>

#include "logserver/system/pipe_server.h"

namespace nox::pipeserver {

// Accepts connections of `server` until it is stopped and runs `serve` on
// each, on at most `maxThreads` threads at once (at least 1); the
// connection ends when `serve` returns. `onAcceptFailure` is called when a
// wait for a client failed (out of handles, say), before the next try a
// little later. Returns once the server is stopped and every connection's
// thread has ended. `serve` must return soon after a stop: readMessage
// gives ReadResult::stopped then.
void serveConnections(PipeServer& server, unsigned maxThreads,
                      const std::function<void(PipeConnection&)>& serve,
                      const std::function<void()>& onAcceptFailure);

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_CONNECTION_POOL_H
