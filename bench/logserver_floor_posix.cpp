// logserver_floor (POSIX) - the floor of the log server's benchmark: a bare
// receiver on the log server's socket. One thread accepts a connection,
// receives its messages until the client closes, counts the records in them
// (each ends at a zero UTF-16 unit) and takes the next connection; no thread
// per connection, no framing, no output.
//
//   logserver_floor --expect N
//
// Prints "first" (flushed) when the first record came, and ends once N
// records came, or 5 s after the last one; then prints "records N".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/pipe_folder.h"
#include "platform/posix/socket_address.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--expect") {
    std::fprintf(stderr, "usage: logserver_floor --expect N\n");
    return 2;
  }
  const unsigned long long expected = std::strtoull(argv[2], nullptr, 10);
  nox::platform::PipeSocketAddress address;
  std::string error;
  if (!address.make(nox::platform::pipeFolder(), "Log_ServerNamePipe", error)) {
    std::fprintf(stderr, "logserver_floor: %s\n", error.c_str());
    return 1;
  }
  unlink(address.path().c_str());
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, address.address(), address.size()) != 0 ||
      listen(listener, 4096) != 0) {
    std::fprintf(stderr, "logserver_floor: %s: %s\n", address.path().c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<char> buffer(2 * 1024 * 1024);
  unsigned long long records = 0;
  while (records < expected) {
    pollfd wait{listener, POLLIN, 0};
    if (poll(&wait, 1, 5000) <= 0) {
      break;  // the clients are done, short of the count
    }
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    for (;;) {
      const ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        break;
      }
      const unsigned long long before = records;
      for (ssize_t at = 0; at + 1 < got; at += 2) {
        records += buffer[static_cast<std::size_t>(at)] == 0 &&
                   buffer[static_cast<std::size_t>(at) + 1] == 0;
      }
      if (before == 0 && records > 0) {
        std::printf("first\n");
        std::fflush(stdout);
      }
    }
    close(client);
  }
  close(listener);
  unlink(address.path().c_str());
  std::printf("records %llu\n", records);
  return 0;
}
