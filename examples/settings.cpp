// settings.cpp - see settings.h.
#include "settings.h"

#include <cstdlib>
#include <fstream>

#include "example_platform.h"

namespace example {
namespace {

// Loads the upstream host and port from the settings file in the program's folder. Lines are
// trimmed and split into name and value first; host and port are checked after the last line. A
// failure fills both error texts and may leave a refused host in `out`.
std::string trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return std::string();
  }
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool validHost(const std::string& host) {
  if (host.empty() || host.size() > 255) {
    return false;
  }
  // As signed char, bytes from 0x80 up would be negative and fail the <= 0x20 test; unsigned, they
  // pass.
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@') {
      return false;
    }
  }
  return true;
}

}  // namespace

// What a settings file must hold, for the reports of a missing file.
constexpr char kNeededKeys[] =
    "it needs the keys upstream_host (a host name or address) and upstream_port (1 to 65535)";

bool readSettings(Settings& out, SettingsError& error) {
  const std::string folder = programFolder();
  const std::string path = folder + kSettingsFileName;
  std::ifstream in(path);
  // With an empty folder the path is a bare name, which would open a file in the working
  // directory.
  if (folder.empty() || !in) {
    error.page = std::string(kSettingsFileName) + " is missing beside the program; " + kNeededKeys;
    error.log = "cannot read " + (folder.empty() ? std::string(kSettingsFileName) : path) + "; " +
                kNeededKeys;
    return false;
  }
  std::string line;
  std::string portText;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') {
      continue;
    }
    // The first '=' splits, so a value may hold further ones. A repeated key keeps its last value.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    std::string name = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    if (name == "upstream_host") {
      out.upstreamHost = value;
    }
    if (name == "upstream_port") {
      portText = value;
    }
  }
  if (!validHost(out.upstreamHost)) {
    error.page = "upstream_host is missing or not a host name or address";
    error.log = error.page + " in " + path;
    return false;
  }
  char* end = nullptr;
  long port = std::strtol(portText.c_str(), &end, 10);
  // "80x" leaves `end` at the 'x' and is refused; a number too large for long is clamped by strtol
  // and fails the upper bound.
  if (portText.empty() || *end != '\0' || port < 1 || port > 65535) {
    error.page = "upstream_port is missing or not 1 to 65535";
    error.log = error.page + " in " + path;
    return false;
  }
  out.upstreamPort = static_cast<int>(port);
  return true;
}

}  // namespace example
