// connection_loop.h - serves every connection of a pipe server from one
// thread, without a thread per connection: POSIX, an epoll loop over the
// listening socket and the accepted ones; Windows, an I/O completion port
// over overlapped pipe instances (a few always listening, one per client
// connected). The loop owns the connections; what their bytes mean is the
// handler's (log_server.h). Every call of the handler is made on the thread
// that runs the loop, and the handler may end connections from inside them.
//
// Reading stops while the handler says it may not read (its memory budget is
// spent): the bytes then stay with the system (POSIX: the socket's queue,
// Windows: the pipe's), and the clients' writes wait. Only the one connection
// that the handler names still reads then (soleReader()), so that the record
// it has begun can end and free what it holds.
#ifndef NOX_LOGSERVER_SYSTEM_CONNECTION_LOOP_H
#define NOX_LOGSERVER_SYSTEM_CONNECTION_LOOP_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "logserver/system/pipe_server.h"

namespace nox::pipeserver {

// A connection, for the life of the loop: never used twice.
using ConnectionId = std::uint64_t;
// No connection.
constexpr ConnectionId kNoConnection = 0;

class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  // A client connected; `peer` as the system knows it.
  virtual void connected(ConnectionId id, const PeerIdentity& peer) = 0;
  // Bytes that came on `id`, in order; valid only during the call.
  virtual void received(ConnectionId id, const char* bytes, std::size_t size) = 0;
  // A message longer than the loop's largest (POSIX); it was dropped.
  virtual void oversized(ConnectionId id) = 0;
  // The client closed its end (or the connection failed); `id` is gone.
  virtual void disconnected(ConnectionId id, bool failed) = 0;
  // A wait for clients failed; `cause` names the call and the system's
  // reason. The loop tries again a little later.
  virtual void acceptFailed(const std::string& cause) = 0;
  // After each round of events, and at least every tick of run().
  virtual void tick() = 0;
  // False while reading must wait.
  virtual bool mayRead() const = 0;
  // While mayRead() is false: the one connection that may still be read, or
  // kNoConnection. It may change after each of the handler's calls.
  virtual ConnectionId soleReader() = 0;
  // The connections served at once before the handler drops some: more
  // clients than this are not let in at once where the loop chooses how
  // many it lets in (Windows: the instances that listen).
  virtual std::size_t connectionCap() const = 0;
};

class ConnectionLoop {
 public:
  // The loop over `server`, which it does not own; `maxMessageBytes` is the
  // longest message read whole (POSIX). Null with `error` set on failure.
  static std::unique_ptr<ConnectionLoop> create(PipeServer& server, std::size_t maxMessageBytes,
                                                std::string& error);
  virtual ~ConnectionLoop() = default;

  // Serves until the server is stopped, calling tick() at least every
  // `tickMs`. Ends every connection before it returns.
  virtual void run(ConnectionHandler& handler, unsigned tickMs) = 0;

  // Ends connection `id` now; no disconnected() follows. For the handler,
  // from inside its calls.
  virtual void end(ConnectionId id) = 0;

  // Whether bytes of `id` came that the handler has not been given yet (so
  // that they were sent before anything received since). For the handler,
  // from inside its calls.
  virtual bool hasUnread(ConnectionId id) = 0;
  // Whether hasUnread() sees bytes as soon as the client has written them
  // (POSIX: the socket's queue). Under Wine a pipe's bytes reach a pending
  // read only as this process takes its packets, so that a connection may
  // look silent for a while after its client wrote.
  virtual bool seesUnreadAtOnce() const = 0;
};

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_CONNECTION_LOOP_H
