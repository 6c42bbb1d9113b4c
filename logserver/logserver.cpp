// logserver - the product's log server: receives the "LOG_WRITE" records
// that programs using nox send over the local pipe "Log_ServerNamePipe" and
// prints one readable line per record.
//
//   logserver [--out FILE] [--instances N] [output options]
//
// Lines go to standard output and, with --out, are appended to FILE too;
// the output options (record_outputs.h) choose their format, filter records
// by level and forward them to syslog collectors.
// Malformed records are reported on standard error and skipped. Ctrl-C or
// SIGTERM stops the server cleanly.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_record.h"
#include "nox_version.h"
#include "platform/server/pipe_server.h"
#include "record_outputs.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

using nox::pipeserver::PipeServer;
using nox::pipeserver::ReadResult;

constexpr const char* kPipeName = "Log_ServerNamePipe";
constexpr unsigned kDefaultInstances = 8;
// A client that sends nothing for this long loses its connection, so that a
// stuck client cannot hold an instance forever.
constexpr unsigned kIdleTimeoutMs = 10000;

// The server that a stop request ends. The signal handler (POSIX) or the
// console handler's own thread (Windows) reads it while main sets it, so it
// is a lock-free atomic, which a signal handler may touch.
std::atomic<PipeServer*> runningServer{nullptr};
static_assert(std::atomic<PipeServer*>::is_always_lock_free, "usable in a signal handler");
std::mutex outputLock;
std::FILE* outFile = nullptr;
std::unique_ptr<nox::logserver::RecordOutputs> outputs;

void report(const std::string& text) {
  std::lock_guard<std::mutex> hold(outputLock);
  std::fprintf(stderr, "logserver: %s\n", text.c_str());
  std::fflush(stderr);
}

void printLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(outputLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (outFile) {
    std::fwrite(line.data(), 1, line.size(), outFile);
    std::fputc('\n', outFile);
    std::fflush(outFile);
  }
}

void handleRecord(const std::string& bytes) {
  nox::logserver::LogRecord record;
  std::string error;
  if (nox::logserver::parseLogRecord(bytes, record, error)) {
    std::string line;
    if (outputs->deliver(record, nox::logserver::RecordOrigin{}, line)) {
      printLine(line);
    }
  } else {
    report("skipped a malformed record: " + error);
  }
}

// Serves one client: its bytes are split into records at each zero UTF-16
// unit (the client's pieces need not end on a record or even a unit
// boundary).
void serveClient(PipeServer& server, unsigned instance) {
  std::string pending;
  std::size_t scanned = 0;  // even offset up to which `pending` holds no terminator
  for (;;) {
    const ReadResult result =
        server.readMessage(instance, pending, nox::logserver::kMaxRecordBytes + 2, kIdleTimeoutMs);
    if (result == ReadResult::stopped) {
      return;
    }
    if (result == ReadResult::tooLarge) {
      report("skipped a malformed record: more than 1 MiB");
      return;
    }
    if (result != ReadResult::message) {
      if (!pending.empty()) {
        report("skipped a malformed record: no terminator after " + std::to_string(pending.size()) +
               " bytes");
      }
      if (result == ReadResult::failed) {
        report("a connection failed");
      }
      return;
    }
    for (;;) {
      std::size_t end = std::string::npos;
      for (std::size_t at = scanned; at + 1 < pending.size(); at += 2) {
        if (pending[at] == 0 && pending[at + 1] == 0) {
          end = at;
          break;
        }
      }
      if (end == std::string::npos) {
        scanned = pending.size() & ~std::size_t(1);
        break;
      }
      if (end > nox::logserver::kMaxRecordBytes) {
        report("skipped a malformed record: more than 1 MiB");
      } else {
        handleRecord(pending.substr(0, end));
      }
      pending.erase(0, end + 2);
      scanned = 0;
    }
    if (pending.size() > nox::logserver::kMaxRecordBytes) {
      report("skipped a malformed record: more than 1 MiB");
      return;
    }
  }
}

void serveInstance(PipeServer& server, unsigned instance) {
  while (!server.stopped()) {
    if (server.accept(instance)) {
      serveClient(server, instance);
    } else if (!server.stopped()) {
      // A failed wait (out of handles, say) must not end this instance for
      // good: reset it and try again shortly.
      report("waiting for a client failed; trying again");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    server.disconnect(instance);
  }
}

#if defined(_WIN32)
BOOL WINAPI onConsoleControl(DWORD) {
  if (PipeServer* server = runningServer.load()) {
    server->stop();
  }
  return TRUE;
}
#else
void onSignal(int) {
  if (PipeServer* server = runningServer.load()) {
    server->stop();
  }
}
#endif

void installStopHandlers() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
#endif
}

int usage() {
  std::fprintf(stderr, "usage: logserver [--out FILE] [--instances N]\n%s",
               nox::logserver::kOutputOptionsUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes on both targets: UTF-8 lines ending in LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::string outPath;
  unsigned instances = kDefaultInstances;
  nox::logserver::OutputOptions outputOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--version") {
      std::printf("logserver %s\n", NOX_VERSION_STRING);
      return 0;
    }
    if (argument == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (argument == "--instances" && i + 1 < argc) {
      const long count = std::strtol(argv[++i], nullptr, 10);
      if (count < 1 || count > 64) {
        return usage();
      }
      instances = static_cast<unsigned>(count);
    } else if (nox::logserver::isOutputOption(argument) && i + 1 < argc) {
      std::string error;
      if (!nox::logserver::setOutputOption(outputOptions, argument, argv[++i], error)) {
        std::fprintf(stderr, "logserver: %s\n", error.c_str());
        return usage();
      }
    } else {
      return usage();
    }
  }
  {
    std::string error;
    outputs = nox::logserver::RecordOutputs::create(outputOptions, report, error);
    if (!outputs) {
      std::fprintf(stderr, "logserver: %s\n", error.c_str());
      return usage();
    }
  }
  if (!outPath.empty()) {
    outFile = std::fopen(outPath.c_str(), "ab");
    if (!outFile) {
      std::fprintf(stderr, "logserver: cannot open %s: %s\n", outPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  std::string error;
  std::unique_ptr<PipeServer> server = PipeServer::create(kPipeName, instances, error);
  if (!server) {
    std::fprintf(stderr, "logserver: %s\n", error.c_str());
    return 1;
  }
  runningServer = server.get();
  installStopHandlers();
  report("listening on " + server->location());

  std::vector<std::thread> workers;
  for (unsigned i = 0; i < server->instances(); ++i) {
    workers.emplace_back(serveInstance, std::ref(*server), i);
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  runningServer = nullptr;
  server.reset();
  // Collectors get a moment to take what is still queued for them.
  outputs->stop(2000);
  report("stopped");
  if (outFile) {
    std::fclose(outFile);
  }
  return 0;
}
