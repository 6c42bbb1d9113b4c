// options.h - the log server's command line, read from one table of options
// (options.cpp) that also writes --help and the manual page logserver(8).
#ifndef NOX_LOGSERVER_OPTIONS_H
#define NOX_LOGSERVER_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "line_file.h"
#include "record_outputs.h"

namespace nox::logserver {

// The exit codes of the log server.
enum ExitCode {
  kExitStopped = 0,    // stopped on request, a task done, --help shown, the configuration sound
  kExitCannotRun = 1,  // the --out file cannot be opened, or the pipe is taken
  kExitBadUsage = 2    // the command line was not understood, or --check-config found a fault
};

// What the program does: serve, or one of the service and control tasks.
enum class Task {
  serve,
  checkConfig,     // --check-config: read every option, check what serving would need
  reopen,          // --reopen: ask the running server to reopen its file (Windows)
  stats,           // --stats: ask the running server for its counters (Windows)
  installService,  // --install-service: register with the service manager (Windows)
  removeService,   // --remove-service
  runService       // --service: what the service manager starts
};

struct Options {
  Task task = Task::serve;
  std::string outPath;                        // --out; empty: standard output only
  std::string pidPath;                        // --pid-file; empty: none
  std::string pipeAccess;                     // --pipe-access (Windows); empty: the default
  std::size_t holdBytes = 8UL * 1024 * 1024;  // --hold
  Rotation rotation;                          // --max-bytes, --keep
  unsigned instances = 256;                   // --instances
  // --memory-budget: the records' bytes pending for all clients together.
  // The shipped unit's MemoryMax (512M) keeps room for the rest of the
  // server beside it.
  std::size_t memoryBudget = 64UL * 1024 * 1024;
  bool help = false;      // --help or -h
  bool version = false;   // --version
  OutputOptions outputs;  // record_outputs.h
  // The serving options as given, for the service's command line.
  std::vector<std::string> servingArguments;
};

// The most clients served at once that --instances accepts.
constexpr unsigned kMaxInstances = 1024;
// The least --memory-budget: one whole record and its terminator fit.
constexpr std::int64_t kMinMemoryBudget = 1024 * 1024;
// The most rotated files that --keep accepts.
constexpr unsigned kMaxKeep = 1000;

// Reads the arguments after the program's name. False, with `error` naming
// the argument and what is wrong with it, when they are not understood.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// The usage text: every option with its value, unit, range and default, the
// signals and the exit codes.
std::string usageText();

// The manual page logserver(8) in roff (man macros), from the same table.
std::string manualPage();

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_OPTIONS_H
