// options.cpp - reading the log server's command line.
#include "options.h"

#include <cstdint>

#include "decimal_number.h"

namespace nox::logserver {

std::string usageText() {
  return std::string(
             "usage: logserver [--out FILE [--max-bytes N [--keep K]]] [--hold BYTES]\n"
             "                 [--instances N] [--memory-budget BYTES]\n") +
         kOutputOptionsUsage +
         "       logserver --install-service [serving options] | --remove-service\n"
         "       logserver --reopen | --help | --version\n"
         "\n"
         "Receives the log records of programs using nox on the local pipe\n"
         "\"Log_ServerNamePipe\" and prints one line per record on standard output.\n"
         "\n"
         "  --out FILE       append the lines to FILE too; FILE is opened again on\n"
         "                   SIGHUP (POSIX) or on --reopen (Windows)\n"
         "  --max-bytes N    rotate FILE before a line would take it past N bytes:\n"
         "                   FILE becomes FILE.1, FILE.1 becomes FILE.2 and so on\n"
         "  --keep K         keep FILE.1 ... FILE.K, 1 to 1000 (default 5)\n"
         "  --hold BYTES     while FILE refuses lines (a full disk), keep up to BYTES\n"
         "                   of them for later (default 8388608)\n"
         "  --instances N    serve at most N clients at once, 1 to 1024 (default 256);\n"
         "                   at the cap a new client is served and the one idle\n"
         "                   longest is dropped\n"
         "  --memory-budget BYTES  the most bytes of records pending for all clients\n"
         "                   together, 1048576 up (default 67108864); beyond it\n"
         "                   reading waits\n"
         "  --install-service  register the server with these serving options as the\n"
         "                   Windows service nox-logserver (local service account)\n"
         "  --remove-service remove that service\n"
         "  --reopen         ask the running server to reopen FILE (Windows: sets the\n"
         "                   event Global\\nox-logserver-reopen, or Local\\... for a\n"
         "                   server in this session)\n"
         "  --help, -h       show this text\n"
         "  --version        show the version\n"
         "\n"
         "Exit codes: 0 stopped by Ctrl-C, SIGTERM or the service's stop, or a task\n"
         "done; 1 cannot run (FILE cannot be opened, another server holds the pipe,\n"
         "a service task failed); 2 bad command line.\n";
}

namespace {

// The options that name a task instead of serving, and their tasks.
struct TaskOption {
  const char* name;
  Task task;
};
static const TaskOption kTaskOptions[] = {{"--reopen", Task::reopen},
                                          {"--install-service", Task::installService},
                                          {"--remove-service", Task::removeService},
                                          {"--service", Task::runService}};

bool parseServing(const std::string& argument, const std::string& value, Options& options,
                  std::string& error) {
  std::int64_t number = 0;
  if (argument == "--out") {
    if (value.empty()) {
      error = "--out needs a file name";
      return false;
    }
    options.outPath = value;
  } else if (argument == "--hold") {
    if (!parseDecimal(value, 1, static_cast<std::int64_t>(SIZE_MAX / 2), number)) {
      error = "--hold takes a number of bytes from 1 up, not '" + value + "'";
      return false;
    }
    options.holdBytes = static_cast<std::size_t>(number);
  } else if (argument == "--max-bytes") {
    if (!parseDecimal(value, 1, static_cast<std::int64_t>(UINT64_MAX / 2), number)) {
      error = "--max-bytes takes a number of bytes from 1 up, not '" + value + "'";
      return false;
    }
    options.rotation.maxBytes = static_cast<std::uint64_t>(number);
  } else if (argument == "--keep") {
    if (!parseDecimal(value, 1, kMaxKeep, number)) {
      error =
          "--keep takes a number from 1 to " + std::to_string(kMaxKeep) + ", not '" + value + "'";
      return false;
    }
    options.rotation.keep = static_cast<unsigned>(number);
  } else if (argument == "--memory-budget") {
    if (!parseDecimal(value, kMinMemoryBudget, static_cast<std::int64_t>(SIZE_MAX / 2), number)) {
      error = "--memory-budget takes a number of bytes from " + std::to_string(kMinMemoryBudget) +
              " up, not '" + value + "'";
      return false;
    }
    options.memoryBudget = static_cast<std::size_t>(number);
  } else {
    if (!parseDecimal(value, 1, kMaxInstances, number)) {
      error = "--instances takes a number from 1 to " + std::to_string(kMaxInstances) + ", not '" +
              value + "'";
      return false;
    }
    options.instances = static_cast<unsigned>(number);
  }
  return true;
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  bool keepGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "--version") {
      options.version = true;
      continue;
    }
    const TaskOption* task = nullptr;
    for (const TaskOption& known : kTaskOptions) {
      task = argument == known.name ? &known : task;
    }
    if (task) {
      if (options.task != Task::serve && options.task != task->task) {
        error = argument + " does not go with another task";
        return false;
      }
      options.task = task->task;
      continue;
    }
    const bool takesValue = argument == "--out" || argument == "--hold" ||
                            argument == "--instances" || argument == "--max-bytes" ||
                            argument == "--keep" || argument == "--memory-budget" ||
                            isOutputOption(argument);
    if (!takesValue) {
      error = "unknown argument '" + argument + "'";
      return false;
    }
    if (i + 1 >= argc) {
      error = argument + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    const bool understood = isOutputOption(argument)
                                ? setOutputOption(options.outputs, argument, value, error)
                                : parseServing(argument, value, options, error);
    if (!understood) {
      return false;
    }
    keepGiven = keepGiven || argument == "--keep";
    options.servingArguments.push_back(argument);
    options.servingArguments.push_back(value);
  }
  if ((options.rotation.maxBytes != 0 || keepGiven) && options.outPath.empty()) {
    error = "--max-bytes and --keep rotate the --out file: --out is missing";
    return false;
  }
  if (options.outputs.minLevel > options.outputs.maxLevel) {
    error = "--min-level is above --max-level: no record would be kept";
    return false;
  }
  if (keepGiven && options.rotation.maxBytes == 0) {
    error = "--keep needs --max-bytes";
    return false;
  }
  const bool taskTakesServing = options.task == Task::serve ||
                                options.task == Task::installService ||
                                options.task == Task::runService;
  if (!taskTakesServing && !options.servingArguments.empty()) {
    error = "--reopen and --remove-service take no serving options";
    return false;
  }
  return true;
}

}  // namespace nox::logserver
