// logserver - the product's log server: receives the "LOG_WRITE" records
// that programs using nox send over the local pipe "Log_ServerNamePipe" and
// prints one readable line per record.
//
//   logserver [serving options] [output options]
//   logserver --check-config [serving options] [output options]
//   logserver --install-service [serving options] | --remove-service
//   logserver --reopen | --stats | --help | --version
//
// The options, their units and defaults are one table (options.cpp), which
// also writes --help and the manual page logserver(8).
//
// Lines go to standard output and, with --out, are appended to FILE too
// (line_file.h: reopened on request, rotated by size); the output options
// (record_outputs.h) choose their format, filter records by level and
// forward them to syslog collectors. Malformed records are reported on
// standard error and skipped. Ctrl-C or SIGTERM stops the server cleanly,
// SIGHUP (Windows: --reopen) reopens FILE, SIGUSR1 (Windows: --stats)
// writes the counters (server_counters.h) as one JSON line on standard
// error, as does the stop (control_requests.h). Under systemd
// (service_manager.h) the server tells its readiness, reloads, stop and
// counters on $NOTIFY_SOCKET, and its messages carry the journal's priority
// prefixes. On Windows the server also runs as the service nox-logserver
// (service.h); its messages then go to the event log.
//
// Exit codes (options.h): 0 stopped on request, or a task or --help done; 1
// cannot run (the --out file cannot be opened, another server holds the
// pipe, a service task failed); 2 the command line was not understood.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "line_file.h"
#include "line_writer.h"
#include "log_record.h"
#include "logserver/system/collector_socket.h"
#include "logserver/system/connection_pool.h"
#include "logserver/system/control_requests.h"
#include "logserver/system/file_access.h"
#include "logserver/system/pipe_server.h"
#include "logserver/system/service.h"
#include "logserver/system/service_manager.h"
#include "logserver/system/standard_output.h"
#include "nox_version.h"
#include "options.h"
#include "pid_file.h"
#include "record_framer.h"
#include "record_outputs.h"
#include "server_counters.h"

namespace {

using nox::logserver::DropCause;
using nox::pipeserver::EventKind;
using nox::pipeserver::PipeConnection;
using nox::pipeserver::PipeServer;
using nox::pipeserver::ReadResult;

constexpr const char* kPipeName = "Log_ServerNamePipe";
// A client that sends nothing for this long between records loses its
// connection, and so does one whose record is not complete this long after
// its first byte: a client writes a record at once and whole.
constexpr unsigned kIdleLimitMs = 2000;
constexpr unsigned kRecordDeadlineMs = 2000;

constexpr const char* kServiceName = "nox-logserver";
// How often lines that wait for the --out file are tried again.
constexpr unsigned kRetryEveryMs = 500;
// The bytes of lines that wait for the writer before a client's thread
// waits too.
constexpr std::size_t kBatchLimit = 1024 * 1024;

// Guards standard error (or the event log of a service).
std::mutex reportLock;
// Read also on the service manager's thread.
std::atomic<bool> runningAsService{false};
// Standard error is the journal's stream: each line starts with its
// priority, "<3>" error ... "<6>" info (sd-daemon(3)).
bool toJournal = false;

// The journal's priority of each kind of message; index: EventKind.
static const char* const kJournalPrefixes[] = {"<6>", "<4>", "<3>"};

// Writes one line of the server's own on standard error (or to the event
// log): "logserver: " and `text`, or `text` alone when `bare`.
void emit(EventKind kind, const std::string& text, bool bare) {
  std::lock_guard<std::mutex> hold(reportLock);
  if (runningAsService) {
    nox::pipeserver::logEvent(kServiceName, text, kind);
    return;
  }
  std::fprintf(stderr, "%s%s%s\n", toJournal ? kJournalPrefixes[static_cast<int>(kind)] : "",
               bare ? "" : "logserver: ", text.c_str());
  std::fflush(stderr);
}

void reportInfo(const std::string& text) { emit(EventKind::information, text, false); }
void reportWarning(const std::string& text) { emit(EventKind::warning, text, false); }
void reportError(const std::string& text) { emit(EventKind::error, text, false); }
// What the file and the outputs report: outages and their ends, reopens.
void report(const std::string& text) { reportWarning(text); }

// What the server received, wrote and lost (server_counters.h).
nox::logserver::ServerCounters counters;

void writeCounters(const char* event) { emit(EventKind::information, counters.json(event), true); }

// A record beyond kMaxRecordBytes, reported in the unit the limit is set in.
static_assert(nox::logserver::kMaxRecordBytes % (std::size_t{1} << 20) == 0, "whole MiB");
void reportTooLargeRecord() {
  counters.drop(DropCause::oversized);
  reportWarning("skipped a malformed record: more than " +
                std::to_string(nox::logserver::kMaxRecordBytes >> 20) + " MiB");
}

nox::logserver::LineWriter* lineWriter = nullptr;
// Format, level filter and syslog forwarding; set up before the pipe opens.
std::unique_ptr<nox::logserver::RecordOutputs> outputs;

void handleRecord(const std::string& bytes, const nox::pipeserver::PeerIdentity& sender) {
  ++counters.received;
  nox::logserver::LogRecord record;
  std::string error;
  if (!nox::logserver::parseLogRecord(bytes, record, error)) {
    counters.drop(DropCause::malformed);
    reportWarning("skipped a malformed record: " + error);
    return;
  }
  if (!outputs->keeps(record)) {
    ++counters.filtered;
    return;
  }
  std::string line;
  if (outputs->deliver(record, sender, line)) {
    ++counters.written;
    lineWriter->print(line);
  }
}

// Counts a client from its connection to its end.
struct ClientCount {
  ClientCount() {
    ++counters.clientsServed;
    ++counters.clientsNow;
  }
  ~ClientCount() { --counters.clientsNow; }
  ClientCount(const ClientCount&) = delete;
  ClientCount& operator=(const ClientCount&) = delete;
};

// Serves one client: reads its pieces for the framer (record_framer.h),
// which cuts them into records and keeps the client's time limits.
void serveClient(PipeConnection& connection) {
  nox::logserver::RecordFramer framer(nox::logserver::kMaxRecordBytes, kIdleLimitMs,
                                      kRecordDeadlineMs);
  std::string& pending = framer.pending();
  const ClientCount counted;
  for (;;) {
    const unsigned timeoutMs = framer.waitMs(nox::logserver::RecordFramer::Clock::now());
    if (framer.begun() && timeoutMs == 0) {
      counters.drop(DropCause::clientTooSlow);
      ++counters.clientsDropped;
      reportWarning("dropped a client: a record not complete " + std::to_string(kRecordDeadlineMs) +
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
        ++counters.clientsDropped;
        reportWarning("dropped a client that sent nothing for " + std::to_string(kIdleLimitMs) +
                      " ms");
        return;
      }
      continue;  // an incomplete record is reported above, on its deadline
    }
    if (result == ReadResult::tooLarge) {
      ++counters.clientsDropped;
      reportTooLargeRecord();
      return;
    }
    if (result != ReadResult::message) {
      if (!pending.empty()) {
        counters.drop(DropCause::malformed);
        reportWarning("skipped a malformed record: no terminator after " +
                      std::to_string(pending.size()) + " bytes");
      }
      if (result == ReadResult::failed) {
        reportWarning("a connection failed");
      }
      return;
    }
    const bool fits = framer.frame(
        nox::logserver::RecordFramer::Clock::now(),
        [&](const std::string& record) { handleRecord(record, connection.peer()); },
        reportTooLargeRecord);
    if (!fits) {
      ++counters.clientsDropped;
      reportTooLargeRecord();
      return;
    }
  }
}

// Takes the control requests until a stop: reopens the --out file (told to
// systemd as a reload), writes the counters, tries the file's waiting lines
// again now and then, and keeps systemd's status current.
void takeRequests(nox::pipeserver::ControlRequests& requests, PipeServer& server,
                  nox::logserver::LineWriter& writer) {
  using nox::pipeserver::ControlRequest;
  std::string status;
  for (;;) {
    const ControlRequest request = requests.wait(kRetryEveryMs);
    if (request == ControlRequest::stop) {
      nox::pipeserver::notifyServiceManager("STOPPING=1");
      server.stop();
      return;
    }
    if (request == ControlRequest::reopen) {
      nox::pipeserver::notifyServiceManager(
          "RELOADING=1\nMONOTONIC_USEC=" +
          std::to_string(nox::pipeserver::monotonicMicroseconds()));
      writer.reopenFile();
      nox::pipeserver::notifyServiceManager("READY=1");
    }
    if (request == ControlRequest::stats) {
      writeCounters("counters");
    }
    writer.retryFile();
    const std::string now = counters.summary();
    if (now != status) {
      status = now;
      nox::pipeserver::notifyServiceManager("STATUS=" + status);
    }
  }
}

// Serves the pipe until a stop request.
int serve(const nox::logserver::Options& options, nox::pipeserver::ControlRequests& requests) {
  {
    std::string error;
    outputs = nox::logserver::RecordOutputs::create(options.outputs, report, error, &counters);
    if (!outputs) {
      reportError(error);
      if (!runningAsService) {
        std::fputs(nox::logserver::usageText().c_str(), stderr);
      }
      return nox::logserver::kExitBadUsage;
    }
  }
  nox::logserver::LineFile lineFile(options.holdBytes, options.rotation, report);
  if (!options.outPath.empty()) {
    std::string error;
    if (!lineFile.open(options.outPath, error)) {
      reportError(error);
      return nox::logserver::kExitCannotRun;
    }
    lineFile.countInto(&counters.addOutput("file " + options.outPath, "bytes"));
  }
  nox::logserver::LineWriter writer(stdout, lineFile.isOpen() ? &lineFile : nullptr, kBatchLimit);
  lineWriter = &writer;

  std::string error;
  // One instance more than served, so that a client can always connect.
  std::unique_ptr<PipeServer> server =
      PipeServer::create(kPipeName, options.instances + 1, error, options.pipeAccess);
  if (!server) {
    reportError(error);
    return nox::logserver::kExitCannotRun;
  }
  nox::logserver::PidFile pidFile;
  if (!options.pidPath.empty() &&
      !pidFile.write(options.pidPath, nox::collector::processId(), error)) {
    reportError(error);
    return nox::logserver::kExitCannotRun;
  }
  reportInfo("listening on " + server->location() +
             (lineFile.isOpen() ? "; " + requests.reopenTrigger() + " reopens " + options.outPath
                                : std::string()));
  nox::pipeserver::notifyServiceManager("READY=1\nSTATUS=" + counters.summary());

  std::thread controller(takeRequests, std::ref(requests), std::ref(*server), std::ref(writer));
  nox::pipeserver::serveConnections(*server, options.instances, serveClient, [] {
    reportWarning("waiting for a client failed; trying again");
  });
  controller.join();
  server.reset();
  // Collectors get a moment to take what is still queued for them.
  outputs->stop(2000);
  writer.finish();
  lineWriter = nullptr;
  writeCounters("stopped");
  reportInfo("stopped");
  return nox::logserver::kExitStopped;
}

// --check-config: what serving would need, asked of the system without
// opening anything for writing. The options themselves (collector URLs
// among them) were checked as they were read.
int checkConfig(const nox::logserver::Options& options) {
  std::string error;
  std::string location;
  const bool sound =
      (options.outPath.empty() || nox::pipeserver::canWriteFile(options.outPath, error)) &&
      (options.pidPath.empty() || nox::pipeserver::canWriteFile(options.pidPath, error)) &&
      nox::pipeserver::checkPipeAccess(options.pipeAccess, error);
  if (!sound) {
    std::fprintf(stderr, "logserver: %s\n", error.c_str());
    return nox::logserver::kExitBadUsage;
  }
  if (nox::pipeserver::pipeIsServed(kPipeName, location)) {
    std::fprintf(stderr, "logserver: %s is already served by another process\n", location.c_str());
    return nox::logserver::kExitBadUsage;
  }
  std::printf("logserver: the configuration is sound: %s is free%s%s, %zu collector%s\n",
              location.c_str(), options.outPath.empty() ? "" : ", ",
              options.outPath.empty() ? "" : (options.outPath + " is writable").c_str(),
              options.outputs.collectors.size(), options.outputs.collectors.size() == 1 ? "" : "s");
  return nox::logserver::kExitStopped;
}

// The service and control tasks; the exit code.
int runTask(const nox::logserver::Options& options) {
  using nox::logserver::Task;
  std::string error;
  bool done = false;
  if (options.task == Task::checkConfig) {
    return checkConfig(options);
  }
  if (options.task == Task::reopen || options.task == Task::stats) {
    done = nox::pipeserver::sendRequest(kServiceName,
                                        options.task == Task::stats
                                            ? nox::pipeserver::ControlRequest::stats
                                            : nox::pipeserver::ControlRequest::reopen,
                                        error);
  } else if (options.task == Task::removeService) {
    done = nox::pipeserver::removeService(kServiceName, error);
  } else if (options.task == Task::installService) {
    nox::pipeserver::ServiceDefinition service;
    service.name = kServiceName;
    service.displayName = "nox log server";
    service.description =
        "Receives the log records of programs using nox on the pipe Log_ServerNamePipe.";
    service.serviceSwitch = "--service";
    service.arguments = options.servingArguments;
    service.restarts = 2;
    service.restartDelayMs = 5000;
    // A service starts in the system's folder: the file's path is made
    // whole here.
    for (std::size_t at = 0; at + 1 < service.arguments.size(); at += 2) {
      if (service.arguments[at] == "--out") {
        std::error_code ignored;
        const std::filesystem::path whole =
            std::filesystem::absolute(service.arguments[at + 1], ignored);
        if (!whole.empty()) {
          service.arguments[at + 1] = whole.string();
        }
      }
    }
    done = nox::pipeserver::installService(service, error);
  } else {
    std::unique_ptr<nox::pipeserver::ControlRequests> requests =
        nox::pipeserver::ControlRequests::install(kServiceName, error);
    if (!requests) {
      std::fprintf(stderr, "logserver: %s\n", error.c_str());
      return nox::logserver::kExitCannotRun;
    }
    int exitCode = 0;
    auto body = [&] {
      runningAsService = true;
      reportInfo("service " + std::string(kServiceName) + " started");
      const int code = serve(options, *requests);
      (code == 0 ? reportInfo : reportError)("service " + std::string(kServiceName) +
                                             " stopped (exit code " + std::to_string(code) + ")");
      return code;
    };
    auto onStop = [&] {
      reportInfo("service " + std::string(kServiceName) + ": stop requested");
      requests->requestStop();
    };
    done = nox::pipeserver::runService(kServiceName, body, onStop, exitCode, error);
    if (done) {
      return exitCode;
    }
  }
  if (!done) {
    std::fprintf(stderr, "logserver: %s\n", error.c_str());
    return nox::logserver::kExitCannotRun;
  }
  return nox::logserver::kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
  nox::pipeserver::makeStandardOutputBinary();
  nox::logserver::Options options;
  std::string badUsage;
  if (!nox::logserver::parseOptions(argc, argv, options, badUsage)) {
    std::fprintf(stderr, "logserver: %s\n%s", badUsage.c_str(),
                 nox::logserver::usageText().c_str());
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
  if (options.task != nox::logserver::Task::serve) {
    return runTask(options);
  }
  // Taken before the pipe opens: a stop that comes meanwhile is kept.
  std::string error;
  std::unique_ptr<nox::pipeserver::ControlRequests> requests =
      nox::pipeserver::ControlRequests::install(kServiceName, error);
  if (!requests) {
    std::fprintf(stderr, "logserver: %s\n", error.c_str());
    return nox::logserver::kExitCannotRun;
  }
  toJournal = nox::pipeserver::standardErrorIsJournal();
  return serve(options, *requests);
}
