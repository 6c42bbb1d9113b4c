// service_manager.cpp (Windows) - no systemd here: the service manager's
// own protocol (service.h) tells the states, and the event log takes the
// messages' types.
#include "logserver/system/service_manager.h"

namespace nox::pipeserver {

void notifyServiceManager(const std::string&) {}

unsigned long long monotonicMicroseconds() { return 0; }

bool standardErrorIsJournal() { return false; }

}  // namespace nox::pipeserver
