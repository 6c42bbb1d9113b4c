// socket_shim.h - the few socket calls that differ between POSIX and
// Winsock, for the one collector socket (collector_socket.cpp) above them.
// Each call is one system task; codes are the system's own (errno or
// WSAGetLastError), turned into text only by describe().
#ifndef NOX_LOGSERVER_SYSTEM_SOCKET_SHIM_H
#define NOX_LOGSERVER_SYSTEM_SOCKET_SHIM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logserver/system/collector_socket.h"

namespace nox::collector::shim {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// One address to try: what socket() and connect() take.
struct Endpoint {
  int family = 0;
  int type = 0;
  int protocol = 0;
  std::vector<unsigned char> address;  // the sockaddr's bytes
};

// The addresses of `host` and `port` for `transport`, in the resolver's
// order (a unix socket: its one path). False with `error` set.
bool resolve(Transport transport, const std::string& host, const std::string& port,
             std::vector<Endpoint>& endpoints, std::string& error);

// A non-blocking socket for `endpoint` (not inherited by child processes);
// kNoSocket with `code` set.
Socket open(const Endpoint& endpoint, int& code);
void close(Socket socket);

enum class Outcome {
  done,         // the call did all of its work
  wouldBlock,   // try again once the socket is ready
  interrupted,  // a signal came: try again at once
  tooLarge,     // a datagram larger than the system sends
  failed,       // `code` tells why
};

// Starts connecting; wouldBlock while a stream connection is under way.
Outcome beginConnect(Socket socket, const Endpoint& endpoint, int& code);
// The error that an asynchronous connect ended with (0: connected).
int pendingError(Socket socket);

// Sends up to `size` bytes; `sent` is how many went.
Outcome sendSome(Socket socket, const char* data, std::size_t size, std::size_t& sent, int& code);

// Receives up to `size` bytes into `data`; `got` is how many came (0 with
// done: the peer closed its end).
Outcome receiveSome(Socket socket, char* data, std::size_t size, std::size_t& got, int& code);

// Waits up to `timeoutMs` until `socket` can be written (or read, with
// `forReading`), or has failed. False on timeout.
bool waitReady(Socket socket, bool forReading, int timeoutMs);

// A look at what is waiting to be read, without waiting or taking it.
enum class Peek { nothing, data, end, failed };
Peek peek(Socket socket, int& code);

// "what: reason" in the system's words for `code`.
std::string describe(const std::string& what, int code);

std::size_t maxSocketPath();
std::string hostName();
std::uint32_t processId();

}  // namespace nox::collector::shim

#endif  // NOX_LOGSERVER_SYSTEM_SOCKET_SHIM_H
