// control_requests.cpp (Windows) - a stop event that the console handler
// sets, and the named events (reopen, stats) that other processes set.
#include "logserver/system/control_requests.h"

#include <windows.h>

#include <atomic>

#include "logserver/system/win32/ansi_text.h"

namespace nox::pipeserver {

namespace {

// The stop event, for the console handler's own thread; null while none is
// installed.
std::atomic<HANDLE> stopEvent{nullptr};

BOOL WINAPI onConsoleControl(DWORD) {
  if (HANDLE event = stopEvent.load()) {
    SetEvent(event);
  }
  return TRUE;
}

// The namespaces tried for the reopen event, in order.
static const char* const kNamespaces[] = {"Global\\", "Local\\"};

}  // namespace

struct ControlRequests::Impl {
  HANDLE stop = nullptr;    // manual reset: a stop holds
  HANDLE reopen = nullptr;  // auto reset: one request per set
  HANDLE stats = nullptr;   // auto reset, in the reopen event's namespace
  std::string trigger;

  ~Impl() {
    if (stop) {
      CloseHandle(stop);
    }
    if (reopen) {
      CloseHandle(reopen);
    }
    if (stats) {
      CloseHandle(stats);
    }
  }
};

ControlRequests::ControlRequests(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControlRequests::~ControlRequests() {
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  stopEvent.store(nullptr);
}

std::unique_ptr<ControlRequests> ControlRequests::install(const std::string& name,
                                                          std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!impl->stop) {
    error = "CreateEvent failed (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  DWORD code = ERROR_SUCCESS;
  for (const char* space : kNamespaces) {
    const std::string eventName = space + name + "-reopen";
    impl->reopen = CreateEventW(nullptr, FALSE, FALSE, widenAnsi(eventName).c_str());
    if (impl->reopen) {
      impl->trigger = "the event " + eventName;
      impl->stats = CreateEventW(nullptr, FALSE, FALSE, widenAnsi(space + name + "-stats").c_str());
      break;
    }
    code = GetLastError();
  }
  if (!impl->reopen || !impl->stats) {
    error = "cannot create the reopen event (error " + std::to_string(code) + ")";
    return nullptr;
  }
  stopEvent.store(impl->stop);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  return std::unique_ptr<ControlRequests>(new ControlRequests(std::move(impl)));
}

ControlRequest ControlRequests::wait(unsigned timeoutMs) {
  // The stop first: a stop asked for is given to every later call.
  HANDLE waits[3] = {impl_->stop, impl_->reopen, impl_->stats};
  const DWORD which = WaitForMultipleObjects(3, waits, FALSE, timeoutMs);
  if (which == WAIT_OBJECT_0) {
    return ControlRequest::stop;
  }
  if (which == WAIT_OBJECT_0 + 1) {
    return ControlRequest::reopen;
  }
  return which == WAIT_OBJECT_0 + 2 ? ControlRequest::stats : ControlRequest::none;
}

void ControlRequests::requestStop() { SetEvent(impl_->stop); }

const std::string& ControlRequests::reopenTrigger() const { return impl_->trigger; }

bool sendRequest(const std::string& name, ControlRequest request, std::string& error) {
  const std::string suffix = request == ControlRequest::stats ? "-stats" : "-reopen";
  for (const char* space : kNamespaces) {
    const std::string eventName = space + name + suffix;
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, widenAnsi(eventName).c_str());
    if (event) {
      const bool set = SetEvent(event) != 0;
      CloseHandle(event);
      if (set) {
        return true;
      }
    }
  }
  error = "no running server has the event Global\\" + name + suffix + " or Local\\" + name +
          suffix + " (error " + std::to_string(GetLastError()) + ")";
  return false;
}

}  // namespace nox::pipeserver
