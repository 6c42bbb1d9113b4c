// service.h - the server as a service of the Windows Service Control
// Manager: registering it, running under the manager, and the system's event
// log for the messages of a process that has no console. On POSIX systems
// services are systemd's (packaging/nox-logserver.service): these calls fail
// there with a message that says so, and logEvent writes to standard error.
#ifndef NOX_LOGSERVER_SYSTEM_SERVICE_H
#define NOX_LOGSERVER_SYSTEM_SERVICE_H

#include <functional>
#include <string>
#include <vector>

namespace nox::pipeserver {

struct ServiceDefinition {
  std::string name;         // the service's key name, as `sc` and `net` take it
  std::string displayName;  // as the services list shows it
  std::string description;
  // What the manager passes to this program after the switch that makes
  // it run as a service.
  std::string serviceSwitch;
  std::vector<std::string> arguments;
  // Recovery: after a failure the manager starts the service again
  // `restarts` times, each after `restartDelayMs`, then leaves it stopped;
  // the count starts anew after a day without failure.
  unsigned restarts = 0;
  unsigned restartDelayMs = 0;
};

// The kinds of event that logEvent writes.
enum class EventKind { information, warning, error };

// Registers this program as a service that starts on demand and runs as
// the local service account, with its description and recovery actions,
// and as the event source `name` of the Application log with this program's
// message table as its EventMessageFile. False with `error` (the service
// exists, or the caller may not register services).
bool installService(const ServiceDefinition& service, std::string& error);
// Removes the service `name` (a running one is removed once it stops) and
// its event source.
bool removeService(const std::string& name, std::string& error);

// Hands the process to the manager and runs `body` as the service `name`,
// reported as running while it runs. `onStop` is called, on a thread of the
// manager's, for the stop and shutdown controls; `body` must return soon
// after. False with `error` when the manager did not start this process;
// otherwise `exitCode` is body's, which the manager is told when not 0.
bool runService(const std::string& name, const std::function<int()>& body,
                const std::function<void()>& onStop, int& exitCode, std::string& error);

// Writes `text` to the system's event log (Windows: the Application log)
// under the source `name`, as an event of `kind` whose text is `text`.
void logEvent(const std::string& name, const std::string& text, EventKind kind);

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_SERVICE_H
