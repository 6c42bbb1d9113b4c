// logserver_floor - the floor of the log server's benchmark: the same pipe
// server and connection threads as the log server, reading the same records,
// but only counting them (each ends at a zero UTF-16 unit). Stops on SIGTERM
// or Ctrl-C and prints "records N last_ns T": how many records came and
// when the last came, on the monotonic clock.
//
//   logserver_floor [--instances N]
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "logserver/system/connection_pool.h"
#include "logserver/system/control_requests.h"
#include "logserver/system/pipe_server.h"

namespace {

std::atomic<std::uint64_t> records{0};
std::atomic<std::int64_t> lastNs{0};

void countRecords(nox::pipeserver::PipeConnection& connection) {
  std::string bytes;
  std::size_t scanned = 0;
  for (;;) {
    const auto result = connection.readMessage(bytes, 2 * 1024 * 1024, 2000);
    if (result != nox::pipeserver::ReadResult::message) {
      return;
    }
    std::uint64_t found = 0;
    for (; scanned + 1 < bytes.size(); scanned += 2) {
      found += bytes[scanned] == 0 && bytes[scanned + 1] == 0 ? 1 : 0;
    }
    if (found > 0) {
      records += found;
      lastNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned instances = 256;
  if (argc == 3 && std::string(argv[1]) == "--instances") {
    instances = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  }
  std::string error;
  auto requests = nox::pipeserver::ControlRequests::install("nox-logserver-floor", error);
  auto server =
      requests ? nox::pipeserver::PipeServer::create("Log_ServerNamePipe", instances + 1, error)
               : nullptr;
  if (!server) {
    std::fprintf(stderr, "logserver_floor: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "logserver_floor: listening on %s\n", server->location().c_str());
  std::thread stopper([&] {
    while (requests->wait(1000) != nox::pipeserver::ControlRequest::stop) {
    }
    server->stop();
  });
  nox::pipeserver::serveConnections(*server, instances, countRecords, [] {});
  stopper.join();
  std::printf("records %llu last_ns %lld\n", static_cast<unsigned long long>(records.load()),
              static_cast<long long>(lastNs.load()));
  return 0;
}
