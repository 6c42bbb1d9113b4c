// test_processes.cpp (Windows) - child processes for tests (CreateProcessA).
#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/testing/test_platform.h"

namespace nox::testing {

namespace {

// Quotes one argument so that the child's C runtime splits it back out
// unchanged: backslashes double only where they precede a quote.
std::string quoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

bool endsWithNoCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         platform::sameIgnoringAsciiCase(std::string_view(text).substr(text.size() - end.size()),
                                         end);
}

HANDLE openInheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An inheritable duplicate of `handle` (null stays null).
HANDLE inheritableCopy(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// The process handle that a ChildProcess carries as an integer.
HANDLE processOf(const ChildProcess& child) {
  return reinterpret_cast<HANDLE>(child.handle);  // NOLINT(performance-no-int-to-ptr)
}

int finish(ChildProcess& child) {
  HANDLE process = processOf(child);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process, &code) != 0;
  CloseHandle(process);
  child.handle = 0;
  return known ? static_cast<int>(code) : -1;
}

}  // namespace

ChildProcess startProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& outputFile) {
  ChildProcess child;
  std::string path = program;
  if (!endsWithNoCase(path, ".exe")) {
    path += ".exe";
  }
  std::string commandLine = quoteArgument(path);
  for (const std::string& argument : arguments) {
    commandLine += " " + quoteArgument(argument);
  }
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');

  // The child's standard handles: the output file, or this process's own
  // output (the child gets a console of its own, so it would not write here
  // by itself); input from NUL.
  HANDLE output = INVALID_HANDLE_VALUE;
  HANDLE errors = INVALID_HANDLE_VALUE;
  if (!outputFile.empty()) {
    output = openInheritable(outputFile, GENERIC_WRITE, CREATE_ALWAYS);
    if (output == INVALID_HANDLE_VALUE) {
      return child;
    }
    errors = inheritableCopy(output);
  } else {
    output = inheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    errors = inheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
  }
  HANDLE input = openInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION created{};
  // A console of its own, so that stopProcess can send this child alone a
  // Ctrl-C (Wine delivers console events only to a whole console).
  const BOOL started = CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &created);
  for (HANDLE handle : {input, output, errors}) {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
      CloseHandle(handle);
    }
  }
  if (!started) {
    return child;
  }
  CloseHandle(created.hThread);
  child.handle = reinterpret_cast<std::uintptr_t>(created.hProcess);
  child.id = created.dwProcessId;
  return child;
}

int waitProcess(ChildProcess& child, std::uint32_t timeoutMs) {
  if (child.handle == 0) {
    return -1;
  }
  if (WaitForSingleObject(processOf(child), timeoutMs) != WAIT_OBJECT_0) {
    return -1;
  }
  return finish(child);
}

int stopProcess(ChildProcess& child, std::uint32_t graceMs) {
  if (child.handle == 0) {
    return -1;
  }
  // Ctrl-C on the child's own console: this process leaves its console,
  // joins the child's, ignores the event itself and leaves again. The
  // console is process-wide, hence the lock.
  bool sent = false;
  {
    static std::mutex consoleLock;
    std::lock_guard<std::mutex> hold(consoleLock);
    FreeConsole();
    if (AttachConsole(child.id)) {
      SetConsoleCtrlHandler(nullptr, TRUE);
      sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
      FreeConsole();
      // Children inherit the ignoring of Ctrl-C; later ones must not.
      SetConsoleCtrlHandler(nullptr, FALSE);
    }
  }
  // A child that got the event has the grace time to end itself.
  if (sent) {
    const int code = waitProcess(child, graceMs);
    if (child.handle == 0) {
      return code;
    }
  }
  TerminateProcess(processOf(child), 1);
  WaitForSingleObject(processOf(child), INFINITE);
  return finish(child);
}

}  // namespace nox::testing
