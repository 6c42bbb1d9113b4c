// logserver - the product's log server: receives the "LOG_WRITE" records
// that programs using nox send over the local pipe "Log_ServerNamePipe" and
// prints one readable line per record.
//
//   logserver [--out FILE] [--hold BYTES] [--instances N] [output options]
//             [--help] [--version]
//
// Lines go to standard output and, with --out, are appended to FILE too;
// the output options (record_outputs.h) choose their format, filter records
// by level and forward them to syslog collectors.
// Malformed records are reported on standard error and skipped. Ctrl-C or
// SIGTERM stops the server cleanly.
//
// Exit codes (options.h): 0 stopped on request, or --help shown; 1 cannot
// run (the --out file cannot be opened, another server holds the pipe); 2
// the command line was not understood.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "line_file.h"
#include "log_record.h"
#include "nox_version.h"
#include "options.h"
#include "platform/server/connection_pool.h"
#include "platform/server/pipe_server.h"
#include "record_framer.h"
#include "record_outputs.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

using nox::pipeserver::PipeConnection;
using nox::pipeserver::PipeServer;
using nox::pipeserver::ReadResult;

constexpr const char* kPipeName = "Log_ServerNamePipe";
// A client that sends nothing for this long between records loses its
// connection, and so does one whose record is not complete this long after
// its first byte: a client writes a record at once and whole.
constexpr unsigned kIdleLimitMs = 2000;
constexpr unsigned kRecordDeadlineMs = 2000;

// The server that a stop request ends. The signal handler (POSIX) or the
// console handler's own thread (Windows) reads it while main sets it, so it
// is a lock-free atomic, which a signal handler may touch.
std::atomic<PipeServer*> runningServer{nullptr};
static_assert(std::atomic<PipeServer*>::is_always_lock_free, "usable in a signal handler");
// How often lines that wait for the --out file are tried again.
constexpr auto kRetryEvery = std::chrono::milliseconds(500);

// Guards standard output, standard error and the --out file.
std::mutex outputLock;

// With outputLock held.
void writeReport(const std::string& text) {
  std::fprintf(stderr, "logserver: %s\n", text.c_str());
  std::fflush(stderr);
}

void report(const std::string& text) {
  std::lock_guard<std::mutex> hold(outputLock);
  writeReport(text);
}

// A record beyond kMaxRecordBytes, reported in the unit the limit is set in.
static_assert(nox::logserver::kMaxRecordBytes % (std::size_t{1} << 20) == 0, "whole MiB");
void reportTooLargeRecord() {
  report("skipped a malformed record: more than " +
         std::to_string(nox::logserver::kMaxRecordBytes >> 20) + " MiB");
}

nox::logserver::LineFile* outFile = nullptr;
// Format, level filter and syslog forwarding; set up before the pipe opens.
std::unique_ptr<nox::logserver::RecordOutputs> outputs;

void printLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(outputLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (outFile) {
    outFile->append(line);
  }
}

// Tries the lines that wait for the --out file again now and then, until
// the server stops.
void retryOutFile(const PipeServer& server) {
  while (!server.stopped()) {
    std::this_thread::sleep_for(kRetryEvery);
    std::lock_guard<std::mutex> hold(outputLock);
    outFile->retry();
  }
}

void handleRecord(const std::string& bytes, const nox::pipeserver::PeerIdentity& sender) {
  nox::logserver::LogRecord record;
  std::string error;
  if (nox::logserver::parseLogRecord(bytes, record, error)) {
    std::string line;
    if (outputs->deliver(record, sender, line)) {
      printLine(line);
    }
  } else {
    report("skipped a malformed record: " + error);
  }
}

// Serves one client: reads its pieces for the framer (record_framer.h),
// which cuts them into records and keeps the client's time limits.
void serveClient(PipeConnection& connection) {
  nox::logserver::RecordFramer framer(nox::logserver::kMaxRecordBytes, kIdleLimitMs,
                                      kRecordDeadlineMs);
  std::string& pending = framer.pending();
  for (;;) {
    const unsigned timeoutMs = framer.waitMs(nox::logserver::RecordFramer::Clock::now());
    if (framer.begun() && timeoutMs == 0) {
      report("dropped a client: a record not complete " + std::to_string(kRecordDeadlineMs) +
             " ms after its first byte (" + std::to_string(pending.size()) + " bytes)");
      return;
    }
    const ReadResult result =
        connection.readMessage(pending, nox::logserver::kMaxRecordBytes + 2, timeoutMs);
    if (result == ReadResult::stopped) {
      return;
    }
    if (result == ReadResult::timedOut) {
      if (pending.empty()) {
        report("dropped a client that sent nothing for " + std::to_string(kIdleLimitMs) + " ms");
        return;
      }
      continue;  // an incomplete record is reported above, on its deadline
    }
    if (result == ReadResult::tooLarge) {
      reportTooLargeRecord();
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
    const bool fits = framer.frame(
        nox::logserver::RecordFramer::Clock::now(),
        [&](const std::string& record) { handleRecord(record, connection.peer()); },
        reportTooLargeRecord);
    if (!fits) {
      reportTooLargeRecord();
      return;
    }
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

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes on both targets: UTF-8 lines ending in LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  nox::logserver::Options options;
  std::string badUsage;
  if (!nox::logserver::parseOptions(argc, argv, options, badUsage)) {
    std::fprintf(stderr, "logserver: %s\n%s", badUsage.c_str(), nox::logserver::usageText().c_str());
    return nox::logserver::kExitBadUsage;
  }
  if (options.help) {
    std::fputs(nox::logserver::usageText().c_str(), stdout);
    return nox::logserver::kExitStopped;
  }
  if (options.version) {
    std::printf("logserver %s\n", NOX_VERSION_STRING);
    return nox::logserver::kExitStopped;
  }
  {
    std::string error;
    outputs = nox::logserver::RecordOutputs::create(options.outputs, report, error);
    if (!outputs) {
      std::fprintf(stderr, "logserver: %s\n%s", error.c_str(), nox::logserver::usageText().c_str());
      return nox::logserver::kExitBadUsage;
    }
  }
  const std::string& outPath = options.outPath;
  const unsigned instances = options.instances;
  nox::logserver::LineFile lineFile(options.holdBytes, writeReport);
  if (!outPath.empty()) {
    std::string error;
    if (!lineFile.open(outPath, error)) {
      std::fprintf(stderr, "logserver: %s\n", error.c_str());
      return nox::logserver::kExitCannotRun;
    }
    outFile = &lineFile;
  }

  std::string error;
  // One instance more than served, so that a client can always connect.
  std::unique_ptr<PipeServer> server = PipeServer::create(kPipeName, instances + 1, error);
  if (!server) {
    std::fprintf(stderr, "logserver: %s\n", error.c_str());
    return nox::logserver::kExitCannotRun;
  }
  runningServer = server.get();
  installStopHandlers();
  report("listening on " + server->location());

  std::thread retrier;
  if (outFile) {
    retrier = std::thread(retryOutFile, std::cref(*server));
  }
  nox::pipeserver::serveConnections(*server, instances, serveClient,
                                    [] { report("waiting for a client failed; trying again"); });
  if (retrier.joinable()) {
    retrier.join();
  }
  runningServer = nullptr;
  server.reset();
  // Collectors get a moment to take what is still queued for them.
  outputs->stop(2000);
  {
    std::lock_guard<std::mutex> hold(outputLock);
    if (outFile) {
      outFile->retry();
      outFile->reportUnwritten();
      outFile = nullptr;
    }
    writeReport("stopped");
  }
  return nox::logserver::kExitStopped;
}
