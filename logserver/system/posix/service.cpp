// service.cpp (POSIX) - services are systemd's here: nothing to register,
// nothing to hand over.
#include "logserver/system/service.h"

#include <cstdio>

namespace nox::pipeserver {

namespace {

// Stands in for a service manager where none is driven from here: installing, removing and running
// as a service each fail with this one text, and events go to standard error.
const char kNoManager[] =
    "there is no Windows service manager here; the systemd unit nox-logserver.service runs "
    "the server as a service";

}  // namespace

bool installService(const ServiceDefinition&, std::string& error) {
  error = kNoManager;
  return false;
}

bool removeService(const std::string&, std::string& error) {
  error = kNoManager;
  return false;
}

// Neither callback is called and the int is left untouched.
bool runService(const std::string&, const std::function<int()>&, const std::function<void()>&, int&,
                std::string& error) {
  error = kNoManager;
  return false;
}

void logEvent(const std::string& name, const std::string& text, EventKind) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace nox::pipeserver
