// service.cpp (Windows) - the Service Control Manager's calls: CreateService
// and DeleteService for registering (with ChangeServiceConfig2 for the
// description and the recovery actions, and the event source's key in the
// registry), StartServiceCtrlDispatcher with a control handler for running,
// ReportEvent for the event log.
#include "logserver/system/service.h"

#include <windows.h>

#include "event_messages.h"

#include <vector>

#include "logserver/system/win32/ansi_text.h"

namespace nox::pipeserver {

namespace {

std::string failure(const char* what, DWORD code) {
  return std::string(what) + " failed (error " + std::to_string(code) + ")";
}

// One argument as the C runtime splits a command line: in quotes, with the
// backslashes before a quote (and before the closing one) doubled.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. Before a quote they
    // are doubled and one more escapes the quote, so one backslash and a quote become three
    // backslashes and a quote; before other characters they stay as they are, as in C:\logs.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A handle of the manager or of a service, closed at the end of its scope.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) {
      CloseServiceHandle(handle_);
    }
  }
  // A copy would close the same handle a second time.
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

// The recovery count starts anew after this long without a failure: a day.
constexpr DWORD kRecoveryResetSeconds = 24 * 60 * 60;

// The whole path of this program.
bool thisProgram(std::wstring& path, std::string& error) {
  std::vector<wchar_t> program(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0) {
      error = failure("GetModuleFileName", GetLastError());
      return false;
    }
    // A path that does not fit is cut and the length returned equals the buffer's size, so only a
    // smaller length proves it whole. Otherwise the buffer doubles, from 260 characters to 520 and
    // on.
    if (length < program.size()) {
      path.assign(program.data(), length);
      return true;
    }
    program.resize(program.size() * 2);
  }
}

std::wstring eventSourceKey(const std::string& name) {
  return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + widenAnsi(name);
}

// The source `name` of the Application log, with `program`'s message
// table for its texts and the three kinds of event that logEvent writes.
LSTATUS registerEventSource(const std::string& name, const std::wstring& program) {
  HKEY key = nullptr;
  // Opens the key if it exists already, so registering the same name again just overwrites its
  // values.
  LSTATUS code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, eventSourceKey(name).c_str(), 0, nullptr, 0,
                                 KEY_SET_VALUE, nullptr, &key, nullptr);
  if (code != ERROR_SUCCESS) {
    return code;
  }
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  // The size is in bytes and counts the closing null: a path of 20 characters is stored as 42
  // bytes.
  code = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                        reinterpret_cast<const BYTE*>(program.c_str()),
                        static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
  if (code == ERROR_SUCCESS) {
    code = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&types), sizeof types);
  }
  RegCloseKey(key);
  return code;
}

// The service this process runs, for the manager's callbacks.
struct RunningService {
  std::wstring name;
  const std::function<int()>* body = nullptr;
  const std::function<void()>* onStop = nullptr;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  int exitCode = 0;
};
// Points to a local of runService, and is set only while the dispatcher call there runs. The
// callbacks reach their service through it, so a process can run one service at a time.
RunningService* running = nullptr;

// Reports the state to the manager, so running->handle must be set first. Stop and shutdown are
// accepted only while running, so once a stop is pending the manager sends no second one; the wait
// hint then asks it for 10000 ms of patience.
void setState(DWORD state) {
  running->status.dwCurrentState = state;
  running->status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  running->status.dwWaitHint = state == SERVICE_STOP_PENDING ? 10000 : 0;
  SetServiceStatus(running->handle, &running->status);
}

// Called on the dispatcher's thread while the body runs on the service's own, so onStop has to
// work from another thread than the body's. The pending stop is reported before onStop is called:
// in the other order the body could end first, and its stopped state would be followed by a
// pending one.
DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      setState(SERVICE_STOP_PENDING);
      (*running->onStop)();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  running->handle = RegisterServiceCtrlHandlerExW(running->name.c_str(), onControl, nullptr);
  // Without the handle no state can be reported, so the body is not started and 1 is left as the
  // exit code.
  if (!running->handle) {
    running->exitCode = 1;
    return;
  }
  running->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  setState(SERVICE_RUNNING);
  running->exitCode = (*running->body)();
  // A result such as 3 goes to the manager as ERROR_SERVICE_SPECIFIC_ERROR with 3 as the service's
  // own code. Both fields are filled before the last setState, since that call is what sends them.
  if (running->exitCode != 0) {
    running->status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    running->status.dwServiceSpecificExitCode = static_cast<DWORD>(running->exitCode);
  }
  setState(SERVICE_STOPPED);
}

}  // namespace

bool installService(const ServiceDefinition& service, std::string& error) {
  std::wstring program;
  if (!thisProgram(program, error)) {
    return false;
  }
  // This line is stored with the service and used at each start. The program is quoted since its
  // path may hold spaces; the switch goes in as it is, so it must need no quoting.
  std::wstring command = quoted(program) + L" " + widenAnsi(service.serviceSwitch);
  for (const std::string& argument : service.arguments) {
    command += L" " + quoted(widenAnsi(argument));
  }
  // Declared before the service's handle, so it is closed after it.
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager.get()) {
    error = failure("OpenSCManager", GetLastError());
    return false;
  }
  const std::wstring name = widenAnsi(service.name);
  // The service starts on demand, not with the system, and runs as LocalService, an account that
  // takes no password.
  ServiceHandle created(CreateServiceW(
      manager.get(), name.c_str(), widenAnsi(service.displayName).c_str(), SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(),
      nullptr, nullptr, nullptr, L"NT AUTHORITY\\LocalService", nullptr));
  if (!created.get()) {
    const DWORD code = GetLastError();
    error = code == ERROR_SERVICE_EXISTS ? "the service " + service.name + " exists already"
                                         : failure("CreateService", code);
    return false;
  }
  std::wstring description = widenAnsi(service.description);
  SERVICE_DESCRIPTIONW text{&description[0]};
  // With restarts at 2 the list is restart, restart, none. The manager repeats the last action for
  // all further failures, so the closing none is what ends the restarts; with restarts at 0 it is
  // the only entry.
  std::vector<SC_ACTION> actions(service.restarts,
                                 SC_ACTION{SC_ACTION_RESTART, service.restartDelayMs});
  actions.push_back(SC_ACTION{SC_ACTION_NONE, 0});
  SERVICE_FAILURE_ACTIONSW recovery{};
  recovery.dwResetPeriod = kRecoveryResetSeconds;
  recovery.cActions = static_cast<DWORD>(actions.size());
  recovery.lpsaActions = actions.data();
  // From here on the service exists, so a failure has to take it back. The error text is made
  // before DeleteService, which could change the last error.
  if (!ChangeServiceConfig2W(created.get(), SERVICE_CONFIG_DESCRIPTION, &text) ||
      !ChangeServiceConfig2W(created.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &recovery)) {
    error = failure("ChangeServiceConfig2", GetLastError());
    DeleteService(created.get());
    return false;
  }
  // Done last, with the same program path, since its message table is in the program itself.
  const LSTATUS code = registerEventSource(service.name, program);
  if (code != ERROR_SUCCESS) {
    error = failure("registering the event source", static_cast<DWORD>(code));
    DeleteService(created.get());
    return false;
  }
  return true;
}

bool removeService(const std::string& name, std::string& error) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.get()) {
    error = failure("OpenSCManager", GetLastError());
    return false;
  }
  ServiceHandle service(OpenServiceW(manager.get(), widenAnsi(name).c_str(), DELETE));
  if (!service.get()) {
    const DWORD code = GetLastError();
    error = code == ERROR_SERVICE_DOES_NOT_EXIST ? "there is no service " + name
                                                 : failure("OpenService", code);
    return false;
  }
  // This only marks the service: it disappears when it has stopped and the handles to it are
  // closed, so a running one goes on until then.
  if (!DeleteService(service.get())) {
    error = failure("DeleteService", GetLastError());
    return false;
  }
  // A source that is gone already is no fault.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, eventSourceKey(name).c_str());
  return true;
}

bool runService(const std::string& name, const std::function<int()>& body,
                const std::function<void()>& onStop, int& exitCode, std::string& error) {
  // Lives on this stack frame, which is enough because the dispatcher call below returns only
  // after the service has stopped or when it could not connect. body and onStop are kept as
  // pointers and must last as long.
  RunningService service;
  service.name = widenAnsi(name);
  service.body = &body;
  service.onStop = &onStop;
  running = &service;
  SERVICE_TABLE_ENTRYW table[] = {{&service.name[0], serviceMain}, {nullptr, nullptr}};
  const bool dispatched = StartServiceCtrlDispatcherW(table) != 0;
  // Read before other calls can change it; it means something only when dispatched is false.
  const DWORD code = GetLastError();
  running = nullptr;
  if (!dispatched) {
    error = code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                ? "not started by the service manager (use --install-service, then sc start " +
                      name + ")"
                : failure("StartServiceCtrlDispatcher", code);
    return false;
  }
  exitCode = service.exitCode;
  return true;
}

void logEvent(const std::string& name, const std::string& text, EventKind kind) {
  HANDLE source = RegisterEventSourceW(nullptr, widenAnsi(name).c_str());
  // The event is dropped without a word to the caller, as is one that ReportEvent fails to write.
  if (!source) {
    return;
  }
  const std::wstring wide = widenAnsi(text);
  const wchar_t* strings[] = {wide.c_str()};
  // The event's type and its message in the table (event_messages.mc).
  const WORD type = kind == EventKind::error     ? EVENTLOG_ERROR_TYPE
                    : kind == EventKind::warning ? EVENTLOG_WARNING_TYPE
                                                 : EVENTLOG_INFORMATION_TYPE;
  const DWORD id = kind == EventKind::error     ? NOX_EVENT_ERROR
                   : kind == EventKind::warning ? NOX_EVENT_WARNING
                                                : NOX_EVENT_INFORMATION;
  // The text is the single insertion string of the message that id names, so wide has to live
  // until this call returns.
  ReportEventW(source, type, 0, id, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace nox::pipeserver
