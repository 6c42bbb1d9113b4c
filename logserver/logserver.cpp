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
// The pipeline, its threads and its queues: log_server.h. Lines go to
// standard output and, with --out, are appended to FILE too
// (stream_output.h, line_file.h: reopened on request, rotated by size); the
// output options (record_outputs.h) choose their format, filter records by
// level and forward them to syslog collectors (syslog_output.h). Malformed
// records are reported on standard error and skipped. Ctrl-C or SIGTERM stops the server cleanly,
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
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "held_stream.h"
#include "line_file.h"
#include "log_server.h"
#include "logserver/system/collector_socket.h"
#include "logserver/system/connection_loop.h"
#include "logserver/system/control_requests.h"
#include "logserver/system/file_access.h"
#include "logserver/system/pipe_server.h"
#include "logserver/system/service.h"
#include "logserver/system/service_manager.h"
#include "logserver/system/standard_output.h"
#include "nox_version.h"
#include "options.h"
#include "pid_file.h"
#include "record_outputs.h"
#include "server_counters.h"
#include "stream_output.h"
#include "syslog_output.h"

namespace {

using nox::pipeserver::EventKind;
using nox::pipeserver::PipeServer;

constexpr const char* kPipeName = "Log_ServerNamePipe";
constexpr const char* kServiceName = "nox-logserver";
// Clients that may wait to be accepted (POSIX: the listen backlog; Windows:
// no bound on the instances): the loop takes them at once, and the cap is
// kept by dropping the longest idle.
constexpr unsigned kWaitingClients = 4096;
// The bytes of lines that wait for standard output before they are dropped.
constexpr std::size_t kStandardOutputHold = 4 * 1024 * 1024;
// How often systemd's status is brought up to date.
constexpr unsigned kStatusEveryMs = 500;
// What a stop gives the outputs to take what is still queued for them.
constexpr unsigned kStopGraceMs = 2000;

// Standard error, or the event log of a service; from any thread. When
// standard error is the journal's stream, each line starts with its
// priority, "<3>" error ... "<6>" info (sd-daemon(3)).
class Reporter {
 public:
  explicit Reporter(bool toJournal) : toJournal_(toJournal) {}

  // "logserver: " and `text`, or `text` alone when `bare`.
  void emit(EventKind kind, const std::string& text, bool bare = false) {
    // The journal's priority of each kind of message; index: EventKind.
    static const char* const kJournalPrefixes[] = {"<6>", "<4>", "<3>"};
    std::lock_guard<std::mutex> hold(lock_);
    if (asService_) {
      nox::pipeserver::logEvent(kServiceName, text, kind);
      return;
    }
    std::fprintf(stderr, "%s%s%s\n", toJournal_ ? kJournalPrefixes[static_cast<int>(kind)] : "",
                 bare ? "" : "logserver: ", text.c_str());
    std::fflush(stderr);
  }
  void info(const std::string& text) { emit(EventKind::information, text); }
  void warning(const std::string& text) { emit(EventKind::warning, text); }
  void error(const std::string& text) { emit(EventKind::error, text); }

  void becomeService() {
    std::lock_guard<std::mutex> hold(lock_);
    asService_ = true;
  }
  bool asService() {
    std::lock_guard<std::mutex> hold(lock_);
    return asService_;
  }

 private:
  std::mutex lock_;
  const bool toJournal_;
  bool asService_ = false;
};

// Takes the control requests until a stop, for the loop's thread: hands
// reopens to the pipeline (which tells systemd of them as reloads), writes
// the counters, and keeps systemd's status current.
void takeRequests(nox::pipeserver::ControlRequests& requests, PipeServer& server,
                  nox::logserver::LogServer& logServer,
                  const nox::logserver::ServerCounters& counters, Reporter& reporter) {
  using nox::pipeserver::ControlRequest;
  std::string status;
  for (;;) {
    const ControlRequest request = requests.wait(kStatusEveryMs);
    if (request == ControlRequest::stop) {
      nox::pipeserver::notifyServiceManager("STOPPING=1");
      server.stop();
      return;
    }
    if (request == ControlRequest::reopen) {
      logServer.requestReopen();
    }
    if (request == ControlRequest::stats) {
      reporter.emit(EventKind::information, counters.json("counters"), true);
    }
    const std::string now = counters.summary();
    if (now != status) {
      status = now;
      nox::pipeserver::notifyServiceManager("STATUS=" + status);
    }
  }
}

// Serves the pipe until a stop request.
int serve(const nox::logserver::Options& options, nox::pipeserver::ControlRequests& requests,
          Reporter& reporter) {
  auto report = [&reporter](const std::string& text) { reporter.warning(text); };
  // What the server received, wrote and lost; outputs are added before the
  // control thread reads them.
  nox::logserver::ServerCounters counters;
  std::string error;
  std::unique_ptr<nox::logserver::LineFile> lineFile;
  if (!options.outPath.empty()) {
    lineFile =
        std::make_unique<nox::logserver::LineFile>(options.holdBytes, options.rotation, report);
    if (!lineFile->open(options.outPath, error)) {
      reporter.error(error);
      return nox::logserver::kExitCannotRun;
    }
    lineFile->countInto(&counters.addOutput("file " + options.outPath, "bytes"));
  }
  const bool withFile = lineFile != nullptr;
  // A service has no standard output: its lines go to --out alone.
  std::unique_ptr<nox::logserver::HeldStream> standardOutput;
  if (!reporter.asService()) {
    standardOutput = std::make_unique<nox::logserver::HeldStream>(
        "standard output", kStandardOutputHold, nox::pipeserver::writeStandardOutput, report);
  }
  const std::string hostName = nox::collector::hostName();
  std::vector<std::unique_ptr<nox::logserver::RecordOutput>> outputs;
  if (lineFile || standardOutput) {
    outputs.push_back(std::make_unique<nox::logserver::StreamOutput>(
        options.outputs.format, hostName, std::move(lineFile), std::move(standardOutput), report,
        &counters));
  }
  nox::logserver::addSyslogOutputs(options.outputs, hostName, report, &counters, outputs);

  std::unique_ptr<PipeServer> server =
      PipeServer::create(kPipeName, kWaitingClients, error, options.pipeAccess);
  std::unique_ptr<nox::pipeserver::ConnectionLoop> loop =
      server ? nox::pipeserver::ConnectionLoop::create(*server, nox::logserver::kMaxRecordBytes + 2,
                                                       error)
             : nullptr;
  if (!loop) {
    reporter.error(error);
    return nox::logserver::kExitCannotRun;
  }
  nox::logserver::PidFile pidFile;
  if (!options.pidPath.empty() &&
      !pidFile.write(options.pidPath, nox::collector::processId(), error)) {
    reporter.error(error);
    return nox::logserver::kExitCannotRun;
  }
  nox::logserver::ServingLimits limits;
  limits.maxConnections = options.instances;
  limits.memoryBudget = options.memoryBudget;
  nox::logserver::LogServer logServer(limits, nox::logserver::levelRangeOf(options.outputs),
                                      std::move(outputs), report, &counters);
  logServer.onReopen([](bool done) {
    nox::pipeserver::notifyServiceManager(
        done ? std::string("READY=1")
             : "RELOADING=1\nMONOTONIC_USEC=" +
                   std::to_string(nox::pipeserver::monotonicMicroseconds()));
  });
  reporter.info(
      "listening on " + server->location() +
      (withFile ? "; " + requests.reopenTrigger() + " reopens " + options.outPath : std::string()));
  nox::pipeserver::notifyServiceManager("READY=1\nSTATUS=" + counters.summary());

  std::thread controller(takeRequests, std::ref(requests), std::ref(*server), std::ref(logServer),
                         std::cref(counters), std::ref(reporter));
  logServer.serve(*loop);
  controller.join();
  loop.reset();
  server.reset();
  logServer.stop(std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs));
  reporter.emit(EventKind::information, counters.json("stopped"), true);
  reporter.info("stopped");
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
int runTask(const nox::logserver::Options& options, Reporter& reporter) {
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
      reporter.becomeService();
      reporter.info("service " + std::string(kServiceName) + " started");
      const int code = serve(options, *requests, reporter);
      reporter.emit(code == 0 ? EventKind::information : EventKind::error,
                    "service " + std::string(kServiceName) + " stopped (exit code " +
                        std::to_string(code) + ")");
      return code;
    };
    auto onStop = [&] {
      reporter.info("service " + std::string(kServiceName) + ": stop requested");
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
  Reporter reporter(nox::pipeserver::standardErrorIsJournal());
  if (options.task != nox::logserver::Task::serve) {
    return runTask(options, reporter);
  }
  // Taken before the pipe opens: a stop that comes meanwhile is kept.
  std::string error;
  std::unique_ptr<nox::pipeserver::ControlRequests> requests =
      nox::pipeserver::ControlRequests::install(kServiceName, error);
  if (!requests) {
    std::fprintf(stderr, "logserver: %s\n", error.c_str());
    return nox::logserver::kExitCannotRun;
  }
  return serve(options, *requests, reporter);
}
