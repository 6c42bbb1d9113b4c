// logserver - the product's log server: receives the "LOG_WRITE" records
// that programs using nox send over the local pipe "Log_ServerNamePipe" and
// prints one readable line per record.
//
//   logserver [--out FILE [--max-bytes N [--keep K]]] [--hold BYTES]
//             [--instances N] [output options]
//   logserver --install-service [serving options] | --remove-service
//   logserver --reopen | --help | --version
//
// Lines go to standard output and, with --out, are appended to FILE too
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
#include "nox_version.h"
#include "options.h"
#include "logserver/system/connection_pool.h"
#include "logserver/system/control_requests.h"
#include "logserver/system/pipe_server.h"
#include "logserver/system/service.h"
#include "logserver/system/standard_output.h"
#include "record_framer.h"
#include "record_outputs.h"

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

void report(const std::string& text) {
  std::lock_guard<std::mutex> hold(reportLock);
  if (runningAsService) {
    nox::pipeserver::logEvent(kServiceName, text, false);
    return;
  }
  std::fprintf(stderr, "logserver: %s\n", text.c_str());
  std::fflush(stderr);
}

// A record beyond kMaxRecordBytes, reported in the unit the limit is set in.
static_assert(nox::logserver::kMaxRecordBytes % (std::size_t{1} << 20) == 0, "whole MiB");
void reportTooLargeRecord() {
  report("skipped a malformed record: more than " +
         std::to_string(nox::logserver::kMaxRecordBytes >> 20) + " MiB");
}

nox::logserver::LineWriter* lineWriter = nullptr;
// Format, level filter and syslog forwarding; set up before the pipe opens.
std::unique_ptr<nox::logserver::RecordOutputs> outputs;

void handleRecord(const std::string& bytes, const nox::pipeserver::PeerIdentity& sender) {
  nox::logserver::LogRecord record;
  std::string error;
  if (nox::logserver::parseLogRecord(bytes, record, error)) {
    std::string line;
    if (outputs->deliver(record, sender, line)) {
      lineWriter->print(line);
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

// Takes the control requests until a stop: reopens the --out file, and tries
// its waiting lines again now and then.
void takeRequests(nox::pipeserver::ControlRequests& requests, PipeServer& server,
                  nox::logserver::LineWriter& writer) {
  using nox::pipeserver::ControlRequest;
  for (;;) {
    const ControlRequest request = requests.wait(kRetryEveryMs);
    if (request == ControlRequest::stop) {
      server.stop();
      return;
    }
    if (request == ControlRequest::reopen) {
      writer.reopenFile();
    }
    writer.retryFile();
  }
}

// Serves the pipe until a stop request.
int serve(const nox::logserver::Options& options, nox::pipeserver::ControlRequests& requests) {
  {
    std::string error;
    outputs = nox::logserver::RecordOutputs::create(options.outputs, report, error);
    if (!outputs) {
      report(error);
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
      report(error);
      return nox::logserver::kExitCannotRun;
    }
  }
  nox::logserver::LineWriter writer(stdout, lineFile.isOpen() ? &lineFile : nullptr, kBatchLimit);
  lineWriter = &writer;

  std::string error;
  // One instance more than served, so that a client can always connect.
  std::unique_ptr<PipeServer> server = PipeServer::create(kPipeName, options.instances + 1, error);
  if (!server) {
    report(error);
    return nox::logserver::kExitCannotRun;
  }
  report("listening on " + server->location() +
         (lineFile.isOpen() ? "; " + requests.reopenTrigger() + " reopens " + options.outPath
                            : std::string()));

  std::thread controller(takeRequests, std::ref(requests), std::ref(*server), std::ref(writer));
  nox::pipeserver::serveConnections(*server, options.instances, serveClient,
                                    [] { report("waiting for a client failed; trying again"); });
  controller.join();
  server.reset();
  // Collectors get a moment to take what is still queued for them.
  outputs->stop(2000);
  writer.finish();
  lineWriter = nullptr;
  report("stopped");
  return nox::logserver::kExitStopped;
}

// The service and control tasks; the exit code.
int runTask(const nox::logserver::Options& options) {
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
      runningAsService = true;
      report("service " + std::string(kServiceName) + " started");
      const int code = serve(options, *requests);
      report("service " + std::string(kServiceName) + " stopped (exit code " +
             std::to_string(code) + ")");
      return code;
    };
    auto onStop = [&] {
      report("service " + std::string(kServiceName) + ": stop requested");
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
  return serve(options, *requests);
}
