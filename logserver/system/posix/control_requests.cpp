// control_requests.cpp (POSIX) - signals turned into requests: a handler
// writes one byte per signal to a self-pipe ('s' stop, 'r' reopen), which
// wait() polls; 'u' asks for the counters.
#include "logserver/system/control_requests.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace nox::pipeserver {

namespace {

// The self-pipe's write end, for the handler; -1 while none is installed.
std::atomic<int> requestPipe{-1};
// A lock-free load is async-signal-safe; one that took a lock could deadlock if the signal
// interrupted its holder.
static_assert(std::atomic<int>::is_always_lock_free, "usable in a signal handler");

// Runs in signal context, so it only loads an atomic and calls write; the decision what to do is
// left to wait(). SIGHUP sends 'r', SIGUSR1 sends 'u', and SIGINT and SIGTERM both send 's'.
void onSignal(int number) {
  // The interrupted code may be about to read errno after a failed call, so the write must not
  // change it.
  const int saved = errno;
  const char request = number == SIGHUP ? 'r' : number == SIGUSR1 ? 'u' : 's';
  const int fd = requestPipe.load();
  if (fd >= 0) {
    ssize_t ignored = write(fd, &request, 1);
    (void)ignored;  // a full pipe holds requests enough already
  }
  errno = saved;
}

// The signals taken, and what each asks for.
static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1};

}  // namespace

struct ControlRequests::Impl {
  int read = -1;
  int write = -1;
  // Set once wait() has read an 's'; from then on each wait() answers stop at once, without
  // touching the pipe.
  bool stopAsked = false;
  std::string trigger = "SIGHUP";

  ~Impl() {
    if (read >= 0) {
      close(read);
    }
    if (write >= 0) {
      close(write);
    }
  }
};

ControlRequests::ControlRequests(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControlRequests::~ControlRequests() {
  // The handlers go first, then the descriptor is withdrawn; impl_ closes the pipe only after this
  // body, so a late signal does not write to a closed descriptor.
  for (int number : kSignals) {
    signal(number, SIG_DFL);
  }
  requestPipe.store(-1);
}

std::unique_ptr<ControlRequests> ControlRequests::install(const std::string&, std::string& error) {
  auto impl = std::make_unique<Impl>();
  int fds[2];
  // Non-blocking, since a handler that blocked on a full pipe would hang the thread it
  // interrupted.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  impl->read = fds[0];
  impl->write = fds[1];
  // Stored before the handlers are installed, so that the first signal already finds the pipe.
  requestPipe.store(impl->write);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) {
    sigaction(number, &action, nullptr);
  }
  // With SIGPIPE ignored for the whole process, a write to a closed peer fails with EPIPE instead
  // of ending the server.
  signal(SIGPIPE, SIG_IGN);
  return std::unique_ptr<ControlRequests>(new ControlRequests(std::move(impl)));
}

ControlRequest ControlRequests::wait(unsigned timeoutMs) {
  if (impl_->stopAsked) {
    return ControlRequest::stop;
  }
  pollfd waitFor{impl_->read, POLLIN, 0};
  const int ready = poll(&waitFor, 1, static_cast<int>(timeoutMs));
  char request = 0;
  // A timeout and an interrupted poll both give none; poll is not restarted despite SA_RESTART,
  // and a byte written by that signal stays in the pipe for the next call.
  if (ready <= 0 || read(impl_->read, &request, 1) != 1) {
    return ControlRequest::none;
  }
  if (request == 's') {
    impl_->stopAsked = true;
    return ControlRequest::stop;
  }
  return request == 'u' ? ControlRequest::stats : ControlRequest::reopen;
}

void ControlRequests::requestStop() {
  const char request = 's';
  ssize_t ignored = write(impl_->write, &request, 1);
  (void)ignored;
}

const std::string& ControlRequests::reopenTrigger() const { return impl_->trigger; }

// Sends nothing and returns false for every request; the error text names the signal to use
// instead.
bool sendRequest(const std::string&, ControlRequest request, std::string& error) {
  error = request == ControlRequest::stats
              ? "on this system the server writes its counters on SIGUSR1 (kill -USR1 PID)"
              : "on this system the server reopens its files on SIGHUP (kill -HUP PID)";
  return false;
}

}  // namespace nox::pipeserver
