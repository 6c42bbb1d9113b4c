// options.cpp - reading the log server's command line.
#include "options.h"

#include <cstdint>

#include "decimal_number.h"

namespace nox::logserver {

std::string usageText() {
  return std::string("usage: logserver [--out FILE] [--hold BYTES] [--instances N]\n") +
         kOutputOptionsUsage +
         "       logserver --help | --version\n"
         "\n"
         "Receives the log records of programs using nox on the local pipe\n"
         "\"Log_ServerNamePipe\" and prints one line per record on standard output.\n"
         "\n"
         "  --out FILE       append the lines to FILE too\n"
         "  --hold BYTES     while FILE refuses lines (a full disk), keep up to BYTES\n"
         "                   of them for later (default 8388608)\n"
         "  --instances N    serve at most N clients at once, 1 to 1024 (default 256)\n"
         "  --help, -h       show this text\n"
         "  --version        show the version\n"
         "\n"
         "Exit codes: 0 stopped by Ctrl-C or SIGTERM, or help shown; 1 cannot run\n"
         "(FILE cannot be opened, another server holds the pipe); 2 bad command line.\n";
}

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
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
    if (isOutputOption(argument)) {
      if (i + 1 >= argc) {
        error = argument + " needs a value";
        return false;
      }
      if (!setOutputOption(options.outputs, argument, argv[++i], error)) {
        return false;
      }
      continue;
    }
    const bool takesValue =
        argument == "--out" || argument == "--hold" || argument == "--instances";
    if (!takesValue) {
      error = "unknown argument '" + argument + "'";
      return false;
    }
    if (i + 1 >= argc) {
      error = argument + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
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
    } else {
      if (!parseDecimal(value, 1, kMaxInstances, number)) {
        error = "--instances takes a number from 1 to " + std::to_string(kMaxInstances) +
                ", not '" + value + "'";
        return false;
      }
      options.instances = static_cast<unsigned>(number);
    }
  }
  return true;
}

}  // namespace nox::logserver
