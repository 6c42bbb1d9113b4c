// process.cpp (Windows) - process facts and clocks.
#include "platform/backend.h"

#include <windows.h>

#include <ctime>

namespace nox::platform::backend {

void executablePath(char* out, unsigned size) {
  if (out == nullptr || size == 0) {
    return;
  }
  // The null module handle names the program, not nox.dll. A cut path is
  // not terminated on every Windows version, so terminate it here.
  const DWORD length = GetModuleFileNameA(nullptr, out, size);
  if (length == 0) {
    out[0] = '\0';
  } else if (length >= size) {
    out[size - 1] = '\0';
  }
}

std::uint32_t processId() { return GetCurrentProcessId(); }

std::uint32_t threadId() { return GetCurrentThreadId(); }

std::uint32_t tickCount() { return GetTickCount(); }

std::int64_t calendarTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace nox::platform::backend
