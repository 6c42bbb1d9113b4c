// service_manager.h - what a server tells the manager that runs it, beyond
// the Windows service manager's own protocol (service.h): systemd's
// notification socket for Type=notify units, and whether standard error is
// the journal's stream, where each line may carry a priority prefix.
#ifndef NOX_LOGSERVER_SYSTEM_SERVICE_MANAGER_H
#define NOX_LOGSERVER_SYSTEM_SERVICE_MANAGER_H

#include <string>

namespace nox::pipeserver {

// Sends `state` ("READY=1", "STATUS=...", lines joined by '\n') to the
// manager named by $NOTIFY_SOCKET (sd_notify(3)). Nothing when the variable
// is missing, and on Windows. Never blocks; a failure is ignored, as the
// manager then has gone or never listened.
void notifyServiceManager(const std::string& state);

// The CLOCK_MONOTONIC time in microseconds, for "MONOTONIC_USEC=" beside
// "RELOADING=1"; 0 on Windows.
unsigned long long monotonicMicroseconds();

// True when standard error is the stream that $JOURNAL_STREAM names (the
// journal reads "<N>" at a line's start as its priority). Always false on
// Windows.
bool standardErrorIsJournal();

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_SERVICE_MANAGER_H
