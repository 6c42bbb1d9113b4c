// control_requests.h - the requests that reach a running server from outside
// it: stop, reopen its output files (after logrotate moved them away), and
// write its counters.
//
// POSIX: SIGINT and SIGTERM ask to stop, SIGHUP to reopen, SIGUSR1 for the
// counters; SIGPIPE is ignored. Windows: Ctrl-C, Ctrl-Break and the
// console's close ask to stop, as does the service manager's stop control
// (service.h); setting the named event "Global\<name>-reopen" asks to
// reopen, "Global\<name>-stats" for the counters. Where the server may not
// create an object in the global namespace (an ordinary user's console),
// the events are "Local\<name>-...", seen in the user's session only;
// sendRequest() tries both.
#ifndef NOX_LOGSERVER_SYSTEM_CONTROL_REQUESTS_H
#define NOX_LOGSERVER_SYSTEM_CONTROL_REQUESTS_H

#include <memory>
#include <string>

namespace nox::pipeserver {

enum class ControlRequest { none, stop, reopen, stats };

class ControlRequests {
 public:
  // Starts taking the requests of the server `name` (the event's name on
  // Windows). One at a time in a process. Null with `error` on failure.
  static std::unique_ptr<ControlRequests> install(const std::string& name, std::string& error);
  ~ControlRequests();
  ControlRequests(const ControlRequests&) = delete;
  ControlRequests& operator=(const ControlRequests&) = delete;

  // The next request, waiting up to `timeoutMs` for one (none: none came).
  // A stop, once asked for, is given to every later call too.
  ControlRequest wait(unsigned timeoutMs);
  // Asks to stop, from any thread.
  void requestStop();
  // Where a reopen request is sent, for messages: the signal or the event.
  const std::string& reopenTrigger() const;

  struct Impl;

 private:
  explicit ControlRequests(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Asks the running server `name` to reopen its files, or for its counters.
// Windows only: on POSIX, false with `error` naming the signal to send.
bool sendRequest(const std::string& name, ControlRequest request, std::string& error);

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_CONTROL_REQUESTS_H
