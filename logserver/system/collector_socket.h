// collector_socket.h - the client end of a socket towards a log collector
// (a syslog daemon), for the log server's forwarding, and the facts about
// this machine that its messages carry. Not part of the library: built into
// nox_collector_socket, beside the pipe server.
//
// The connect and send loops are written once (collector_socket.cpp) over a
// small shim of each system's socket calls (socket_shim.h). Sockets are
// non-blocking inside; every call waits at most the time it is given, so
// that a slow or vanished collector never holds the caller longer.
#ifndef NOX_LOGSERVER_SYSTEM_COLLECTOR_SOCKET_H
#define NOX_LOGSERVER_SYSTEM_COLLECTOR_SOCKET_H

#include <cstdint>
#include <memory>
#include <string>

namespace nox::collector {

enum class Transport {
  udp,           // one datagram per message
  tcp,           // a byte stream; the caller frames its messages
  unixDatagram,  // AF_UNIX SOCK_DGRAM, as /dev/log (POSIX only)
  relp           // a TCP byte stream that answers (RELP, relp_session.h)
};

// Whether `transport` is a TCP stream (tcp, relp) rather than datagrams.
bool isStream(Transport transport);

enum class SendResult {
  sent,      // every byte went out
  failed,    // the connection is unusable (or the collector is gone)
  tooLarge,  // this one message can never go out as one datagram
};

// What a look at a stream connection shows, without waiting.
enum class LinkState {
  alive,   // nothing has come from the collector: the connection stands
  closed,  // the collector closed its end in order, after reading all that
           // came before its close (a close with unread bytes resets);
           // only where the system tells the two apart (POSIX)
  failed,  // reset, or broken, or the collector sent bytes (it never does)
};

enum class ReceiveResult {
  got,      // some bytes came
  nothing,  // none within the time given
  ended,    // the collector closed its end
  failed,   // reset or broken (`error` tells)
};

// One connection to a collector; the forwarder sees only this, so that its
// tests put a fake in its place.
class CollectorLink {
 public:
  virtual ~CollectorLink() = default;
  // Sends `bytes` whole: as one datagram, or all of them into the stream.
  // Waits at most `timeoutMs` for room; a stream cut part-way is failed,
  // since its framing is lost.
  virtual SendResult send(const std::string& bytes, unsigned timeoutMs, std::string& error) = 0;
  // For a stream, what the connection shows now (`error`: why it failed).
  // Always alive for datagrams.
  virtual LinkState check(std::string& error) = 0;
  // For a stream whose collector answers (RELP): waits at most `timeoutMs`
  // for bytes and appends what came, at most `most` of them, to `into`.
  // A link that never answers has nothing to read: failed.
  virtual ReceiveResult receive(std::string& into, std::size_t most, unsigned timeoutMs,
                                std::string& error) {
    (void)into;
    (void)most;
    (void)timeoutMs;
    error = "this link receives nothing";
    return ReceiveResult::failed;
  }
};

// Connects to `host` and `port` (udp, tcp, relp: the first address of the name
// that answers) or to the socket at the path `host` (unixDatagram; `port`
// unused). Waits at most `timeoutMs` for a TCP connection. Null with
// `error` set when it fails.
std::unique_ptr<CollectorLink> connect(Transport transport, const std::string& host,
                                       const std::string& port, unsigned timeoutMs,
                                       std::string& error);

// Whether this system offers `transport` (AF_UNIX datagrams only on POSIX).
bool transportAvailable(Transport transport);

// The longest socket path that `unixDatagram` takes, in bytes (0 where
// there are none).
std::size_t maxSocketPath();

// This machine's host name as the system reports it; empty when unknown.
std::string hostName();

// The identifier of this process.
std::uint32_t processId();

}  // namespace nox::collector

#endif  // NOX_LOGSERVER_SYSTEM_COLLECTOR_SOCKET_H
