// settings.h - the example's own settings: which upstream it fetches from.
//
// They live in "fetchpage.ini" in the program's own folder, never in the
// request, so that the program cannot be turned against other hosts:
//
//   # the upstream web server
//   upstream_host=127.0.0.1
//   upstream_port=8080
//
// Lines starting with '#' or ';' and blank lines are ignored.
#ifndef NOX_EXAMPLES_SETTINGS_H
#define NOX_EXAMPLES_SETTINGS_H

#include <string>

namespace example {

struct Settings {
  std::string upstreamHost;
  int upstreamPort = 0;
};

constexpr char kSettingsFileName[] = "fetchpage.ini";

// Why the settings cannot be used, said twice: for the error page, which
// names no folder of the server, and for the web server's error log, which
// names the file's full path.
struct SettingsError {
  std::string page;
  std::string log;
};

// Reads the settings file from the program's folder. False with the reason
// in `error` when the file is missing (then with the keys it needs), or the
// host is empty or holds spaces or control characters, or the port is not 1
// to 65535.
bool readSettings(Settings& out, SettingsError& error);

}  // namespace example

#endif  // NOX_EXAMPLES_SETTINGS_H
