// pipe_server.h - the server end of a local message-type named pipe, for the
// log server and for tests that stand in for it. Not part of the library:
// built as its own static library, nox_pipe_server.
//
// Windows: named pipe instances (CreateNamedPipeW with PIPE_TYPE_MESSAGE and
// PIPE_REJECT_REMOTE_CLIENTS, overlapped ConnectNamedPipe and ReadFile so
// that stop() can end every wait). Whenever the listening instance is taken,
// the next listens at once: a finished connection's instance, or a new one up
// to the server's limit. POSIX: one listening AF_UNIX SOCK_SEQPACKET socket
// at $NOX_PIPE_DIR/NAME (default /run/nox), where the client of
// platform/pipe.h looks for it; the limit is its backlog.
//
// One thread accepts; every accepted connection is an object of its own that
// one thread at a time reads and that ends when it is destroyed. So a server
// serves as many clients at once as its owner has threads for them, and a
// slow client holds up no other.
#ifndef NOX_LOGSERVER_SYSTEM_PIPE_SERVER_H
#define NOX_LOGSERVER_SYSTEM_PIPE_SERVER_H

#include <cstddef>
#include <cstdint>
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

// Who the client is, as the system knows it (not as the client says).
struct PeerIdentity {
  bool hasProcessId = false;
  std::uint32_t processId = 0;
  bool hasUserId = false;  // POSIX only
  std::uint32_t userId = 0;
};

class PipeServer;

// True when a server serves the pipe `name` now (POSIX: a live socket
// answers at its path; Windows: the pipe exists), with `location` set to
// where it lives. Connects to nothing that would count as a client.
bool pipeIsServed(const std::string& name, std::string& location);

// Windows: the pipe's default security descriptor in SDDL, for this
// process's account: no access for network logons, full control for
// SYSTEM, Administrators and the account itself, write (what a client's
// open for writing needs) for Authenticated Users and IIS_IUSRS. Empty on
// POSIX.
std::string defaultPipeAccess();

// True when `access` is a security descriptor that create() takes (empty:
// the default); false with `error` as create() would say it.
bool checkPipeAccess(const std::string& access, std::string& error);

// One client's connection. Ends the connection when destroyed; it must not
// outlive its server.
class PipeConnection {
 public:
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Reads the next whole message and appends its bytes to `out`. A message
  // longer than `maxBytes` is read to its end and dropped (tooLarge). Waits
  // at most `timeoutMs` milliseconds for the message.
  ReadResult readMessage(std::string& out, std::size_t maxBytes, unsigned timeoutMs);

  // The client's process (and on POSIX user), taken from the system when
  // the connection was accepted.
  const PeerIdentity& peer() const;

  struct Impl;
  explicit PipeConnection(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class PipeServer {
 public:
  // Creates the pipe "\\.\pipe\<name>". `limit` (at least 1) bounds the
  // clients that the server holds: POSIX, those waiting to be accepted (the
  // listen backlog); Windows, the pipe instances, connected or listening (255
  // or more: no bound). Beyond it a client's open finds the pipe busy. Fails
  // when another server already holds the name (POSIX: a live socket answers
  // at the path; a stale socket file is replaced). On failure returns null
  // and sets `error` to a readable reason.
  //
  // Windows: `access` is the pipe's security descriptor in SDDL; empty, the
  // default (defaultPipeAccess()). POSIX: the socket's folder and the
  // process's umask decide who reaches it; `access` must be empty.
  static std::unique_ptr<PipeServer> create(const std::string& name, unsigned limit,
                                            std::string& error,
                                            const std::string& access = std::string());
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Where the pipe lives, for messages: the pipe path or the socket path.
  const std::string& location() const;

  // Waits until a client connects and returns its connection. Null when the
  // server is stopped or the wait failed (then see stopped(); after a
  // failure accept can be called again). One thread at a time.
  std::unique_ptr<PipeConnection> accept();

  // Ends every wait in accept and readMessage, now and later. Safe to call
  // from any thread, and on POSIX from a signal handler.
  void stop();
  // True once stop() was called.
  bool stopped() const;

  struct Impl;
  // The target's parts, for the connection loop (connection_loop.h).
  Impl& impl() { return *impl_; }

 private:
  explicit PipeServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_PIPE_SERVER_H
