// log_send - sends log records through nox's log client, for the demo and
// the log server's tests.
//
//   log_send [--count N] [--size N] [--level L] [--line N] [--threads T] TEXT
//
// Sends N records (default 1) with debugLog, each message "TEXT #<i>"
// followed, with --size, by a space and N characters of filler. With
// --threads, T threads send N records each at once, thread t's text
// "TEXT.t". Exits 0 when every record was delivered to the pipe, 1 when a
// delivery failed (and the log client's gate may have dropped more).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/log_gate.h"
#include "log/logcl_Command.h"

int main(int argc, char** argv) {
  long count = 1, size = 0, level = 6, line = 1, threads = 0;
  std::string text = "hello";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    long* target = argument == "--count"     ? &count
                   : argument == "--size"    ? &size
                   : argument == "--level"   ? &level
                   : argument == "--line"    ? &line
                   : argument == "--threads" ? &threads
                                             : nullptr;
    if (target && i + 1 < argc) {
      *target = std::strtol(argv[++i], nullptr, 10);
    } else if (!target) {
      text = argument;
    } else {
      std::fprintf(stderr,
                   "usage: log_send [--count N] [--size N] [--level L] [--line N] [--threads T] "
                   "TEXT\n");
      return 2;
    }
  }
  // Filler that shows where a record would have been cut or mixed up.
  std::string filler;
  for (long i = 0; i < size; ++i) {
    filler += static_cast<char>('a' + i % 26);
  }
  auto send = [&](const std::string& name) {
    for (long i = 1; i <= count; ++i) {
      if (size > 0) {
        nox::debugLog(static_cast<int>(level), ".\\log_send", static_cast<int>(line), "%s #%ld %s",
                      name.c_str(), i, filler.c_str());
      } else {
        nox::debugLog(static_cast<int>(level), ".\\log_send", static_cast<int>(line), "%s #%ld",
                      name.c_str(), i);
      }
    }
  };
  if (threads <= 0) {
    send(text);
  } else {
    std::vector<std::thread> senders;
    for (long t = 0; t < threads; ++t) {
      senders.emplace_back(send, text + "." + std::to_string(t));
    }
    for (std::thread& sender : senders) {
      sender.join();
    }
  }
  // Not the gate's state: another thread's success opens it again after a
  // failure, and the calls it refused meanwhile are lost all the same.
  return nox::logGate::failedDeliveries.load() == 0 ? 0 : 1;
}
