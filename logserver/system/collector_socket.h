// collector_socket.h - the client end of a socket towards a log collector
// (a syslog daemon), for the log server's forwarding, and the facts about
// this machine that its messages carry. Not part of the library: built into
// nox_collector_socket, beside the pipe server.
//
// Sockets are non-blocking inside; every call waits at most the time it is
// given, so that a slow or vanished collector never holds the caller longer.
#ifndef NOX_LOGSERVER_SYSTEM_COLLECTOR_SOCKET_H
#define NOX_LOGSERVER_SYSTEM_COLLECTOR_SOCKET_H

#include <cstdint>
#include <memory>
#include <string>

namespace nox::collector {

enum class Transport {
  udp,          // one datagram per message
  tcp,          // a byte stream; the caller frames its messages
  unixDatagram  // AF_UNIX SOCK_DGRAM, as /dev/log (POSIX only)
};

enum class SendResult {
  sent,      // every byte went out
  failed,    // the connection is unusable (or the collector is gone)
  tooLarge,  // this one message can never go out as one datagram
};

class CollectorSocket {
 public:
  // Connects to `host` and `port` (udp, tcp: the first address of the
  // name that answers) or to the socket at the path `host` (unixDatagram;
  // `port` unused). Waits at most `timeoutMs` for a TCP connection. Null
  // with `error` set when it fails.
  static std::unique_ptr<CollectorSocket> connect(Transport transport, const std::string& host,
                                                  const std::string& port, unsigned timeoutMs,
                                                  std::string& error);
  ~CollectorSocket();
  CollectorSocket(const CollectorSocket&) = delete;
  CollectorSocket& operator=(const CollectorSocket&) = delete;

  // Sends `bytes` whole: as one datagram, or all of them into the stream.
  // Waits at most `timeoutMs` for room; a stream cut part-way is failed,
  // since its framing is lost.
  SendResult send(const std::string& bytes, unsigned timeoutMs, std::string& error);

  // For a stream: true when the collector has closed its end or the
  // connection has failed. A syslog collector never sends, so anything to
  // read means the end. Always false for datagrams.
  bool peerClosed();

  struct Impl;

 private:
  explicit CollectorSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether this system offers `transport` (AF_UNIX datagrams only on POSIX).
bool transportAvailable(Transport transport);

// This machine's host name as the system reports it; empty when unknown.
std::string hostName();

// The identifier of this process.
std::uint32_t processId();

}  // namespace nox::collector

#endif  // NOX_LOGSERVER_SYSTEM_COLLECTOR_SOCKET_H
