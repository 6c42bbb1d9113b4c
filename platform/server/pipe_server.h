// pipe_server.h - the server end of a local message-type named pipe, for the
// log server and for tests that stand in for it. Not part of the library:
// built as its own static library, nox_pipe_server.
//
// Windows: named pipe instances (CreateNamedPipeW with PIPE_TYPE_MESSAGE and
// PIPE_REJECT_REMOTE_CLIENTS, overlapped ConnectNamedPipe and ReadFile so
// that stop() can end every wait). POSIX: one listening AF_UNIX
// SOCK_SEQPACKET socket at $NOX_PIPE_DIR/NAME (default /run/nox),
// where the client of platform/pipe.h looks for it.
//
// The server has a fixed number of instances, numbered from 0. Each instance
// serves one client at a time and is meant to be driven by one thread:
// accept, readMessage until the client is done, disconnect, and again.
#ifndef NOX_PLATFORM_SERVER_PIPE_SERVER_H
#define NOX_PLATFORM_SERVER_PIPE_SERVER_H

#include <cstddef>
#include <memory>
#include <string>

namespace nox::pipeserver {

enum class ReadResult {
  message,   // one whole message was appended
  closed,    // the client closed its end; nothing was appended
  tooLarge,  // the message was longer than allowed; it was read and dropped
  timedOut,  // no message came within the time limit
  stopped,   // stop() was called
  failed     // the connection is unusable
};

class PipeServer {
 public:
  // Creates the pipe "\\.\pipe\<name>" with `instances` instances (at least
  // 1). Fails when another server already holds the name (POSIX: a live
  // socket answers at the path; a stale socket file is replaced). On failure
  // returns null and sets `error` to a readable reason.
  static std::unique_ptr<PipeServer> create(const std::string& name, unsigned instances,
                                            std::string& error);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  unsigned instances() const;
  // Where the pipe lives, for messages: the pipe path or the socket path.
  const std::string& location() const;

  // Waits until a client connects to instance `index`. False when the server
  // is stopped or the wait failed (then see stopped(); after a failure the
  // instance can be disconnected and tried again).
  bool accept(unsigned index);

  // Reads the next whole message of instance `index`'s client and appends its
  // bytes to `out`. A message longer than `maxBytes` is read to its end and
  // dropped (tooLarge). Waits at most `timeoutMs` milliseconds for a message
  // to arrive.
  ReadResult readMessage(unsigned index, std::string& out, std::size_t maxBytes,
                         unsigned timeoutMs);

  // Ends the connection of instance `index`'s client, so that the instance can
  // accept the next one.
  void disconnect(unsigned index);

  // Ends every wait in accept and readMessage, now and later. Safe to call
  // from any thread, and on POSIX from a signal handler.
  void stop();
  // True once stop() was called.
  bool stopped() const;

  struct Impl;

 private:
  explicit PipeServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace nox::pipeserver

#endif  // NOX_PLATFORM_SERVER_PIPE_SERVER_H
