// logserver - the product's log server: receives the "LOG_WRITE" records
// that programs using nox send over the local pipe "Log_ServerNamePipe" and
// prints one readable line per record.
//
//   logserver [--out FILE [--max-bytes N [--keep K]]] [--hold BYTES]
//             [--instances N] [--memory-budget BYTES] [output options]
//   logserver --install-service [serving options] | --remove-service
//   logserver --reopen | --help | --version
//
// The pipeline, its threads and its queues: log_server.h. Lines go to
// standard output and, with --out, are appended to FILE too
// (line_file.h: reopened on request, rotated by size); the output options
// (record_outputs.h) choose their format, filter records by level and
// forward them to syslog collectors. Malformed records are reported on
// standard error and skipped. Ctrl-C or SIGTERM stops the server cleanly,
// SIGHUP (Windows: --reopen) reopens FILE (control_requests.h). On Windows
// the server also runs as the service nox-logserver (service.h); its
// messages then go to the event log.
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

#include "held_stream.h"
#include "line_file.h"
#include "log_server.h"
#include "logserver/system/connection_loop.h"
#include "logserver/system/control_requests.h"
#include "logserver/system/pipe_server.h"
#include "logserver/system/service.h"
#include "logserver/system/standard_output.h"
#include "nox_version.h"
#include "options.h"
#include "record_outputs.h"

namespace {

using nox::pipeserver::PipeServer;

constexpr const char* kPipeName = "Log_ServerNamePipe";
constexpr const char* kServiceName = "nox-logserver";
// Clients that may wait to be accepted (POSIX: the listen backlog; Windows:
// no bound on the instances): the loop takes them at once, and the cap is
// kept by dropping the longest idle.
constexpr unsigned kWaitingClients = 4096;
// The bytes of lines that wait for standard output before they are dropped.
constexpr std::size_t kStandardOutputHold = 4 * 1024 * 1024;
// What a stop gives the outputs to take what is still queued for them.
constexpr unsigned kStopGraceMs = 2000;

// Standard error, or the event log of a service; from any thread.
class Reporter {
 public:
  void operator()(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (asService_) {
      nox::pipeserver::logEvent(kServiceName, text, false);
      return;
    }
    std::fprintf(stderr, "logserver: %s\n", text.c_str());
    std::fflush(stderr);
  }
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
  bool asService_ = false;
};

// Takes the control requests until a stop, for the loop's thread.
void takeRequests(nox::pipeserver::ControlRequests& requests, PipeServer& server,
                  nox::logserver::LogServer& logServer) {
  using nox::pipeserver::ControlRequest;
  for (;;) {
    const ControlRequest request = requests.wait(1000);
    if (request == ControlRequest::stop) {
      server.stop();
      return;
    }
    if (request == ControlRequest::reopen) {
      logServer.requestReopen();
    }
  }
}

// Serves the pipe until a stop request.
int serve(const nox::logserver::Options& options, nox::pipeserver::ControlRequests& requests,
          Reporter& reporter) {
  auto report = [&reporter](const std::string& text) { reporter(text); };
  std::string error;
  std::unique_ptr<nox::logserver::RecordOutputs> outputs =
      nox::logserver::RecordOutputs::create(options.outputs, report, error);
  if (!outputs) {
    report(error);
    return nox::logserver::kExitBadUsage;
  }
  nox::logserver::LineFile lineFile(options.holdBytes, options.rotation, report);
  if (!options.outPath.empty() && !lineFile.open(options.outPath, error)) {
    report(error);
    return nox::logserver::kExitCannotRun;
  }
  // A service has no standard output: its lines go to --out alone.
  std::unique_ptr<nox::logserver::HeldStream> standardOutput;
  if (!reporter.asService()) {
    standardOutput = std::make_unique<nox::logserver::HeldStream>(
        "standard output", kStandardOutputHold, nox::pipeserver::writeStandardOutput, report);
  }

  std::unique_ptr<PipeServer> server = PipeServer::create(kPipeName, kWaitingClients, error);
  std::unique_ptr<nox::pipeserver::ConnectionLoop> loop =
      server ? nox::pipeserver::ConnectionLoop::create(*server, nox::logserver::kMaxRecordBytes + 2,
                                                       error)
             : nullptr;
  if (!loop) {
    report(error);
    return nox::logserver::kExitCannotRun;
  }
  nox::logserver::ServingLimits limits;
  limits.maxConnections = options.instances;
  limits.memoryBudget = options.memoryBudget;
  nox::logserver::LogServer logServer(limits, *outputs, lineFile.isOpen() ? &lineFile : nullptr,
                                      standardOutput.get(), report);
  report("listening on " + server->location() +
         (lineFile.isOpen() ? "; " + requests.reopenTrigger() + " reopens " + options.outPath
                            : std::string()));

  std::thread controller(takeRequests, std::ref(requests), std::ref(*server), std::ref(logServer));
  logServer.serve(*loop);
  controller.join();
  loop.reset();
  server.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
  outputs->stop(kStopGraceMs);
  if (standardOutput) {
    standardOutput->stop(deadline);
  }
  report("stopped");
  return nox::logserver::kExitStopped;
}

// The service and control tasks; the exit code.
int runTask(const nox::logserver::Options& options, Reporter& reporter) {
  using nox::logserver::Task;
  std::string error;
  bool done = false;
  if (options.task == Task::reopen) {
    done = nox::pipeserver::sendReopen(kServiceName, error);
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
      reporter("service " + std::string(kServiceName) + " started");
      const int code = serve(options, *requests, reporter);
      reporter("service " + std::string(kServiceName) + " stopped (exit code " +
               std::to_string(code) + ")");
      return code;
    };
    auto onStop = [&] {
      reporter("service " + std::string(kServiceName) + ": stop requested");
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
    Reporter reporter;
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
  Reporter reporter;
  return serve(options, *requests, reporter);
}
