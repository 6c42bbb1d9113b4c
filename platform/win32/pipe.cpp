// pipe.cpp (Windows) - the named-pipe client of pipe.h over the real Win32
// calls.
#include "platform/backend.h"

#include <windows.h>

namespace nox::platform {

const WideChar kPipePathPrefix[] = L"\\\\.\\pipe\\";

namespace backend {

PipeHandle openPipe(const WideChar* path, std::uint32_t busyWaitMs) {
  // The busy waits of one open share the one budget: a pipe that another
  // client takes again each time an instance comes free must not hold the
  // caller for a full wait per round.
  const DWORD start = GetTickCount();
  for (;;) {
    // Identification level only: a process that took the pipe's name must
    // not be able to impersonate the caller's account.
    HANDLE pipe = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      return pipe;
    }
    if (GetLastError() != ERROR_PIPE_BUSY) {
      return nullptr;
    }
    // What is left is at least 1 ms: WaitNamedPipeW takes 0 for the pipe's
    // default time-out, not for no wait.
    const DWORD spent = GetTickCount() - start;
    if (spent >= busyWaitMs || !WaitNamedPipeW(path, busyWaitMs - spent)) {
      return nullptr;
    }
  }
}

bool setPipeMessageMode(PipeHandle pipe) {
  DWORD mode = PIPE_READMODE_MESSAGE;
  return SetNamedPipeHandleState(static_cast<HANDLE>(pipe), &mode, nullptr, nullptr) != 0;
}

PipeWriteStatus writePipe(PipeHandle pipe, const void* data, unsigned size, unsigned& written) {
  DWORD done = 0;
  if (WriteFile(static_cast<HANDLE>(pipe), data, size, &done, nullptr)) {
    written = done;
    return PipeWriteStatus::ok;
  }
  written = 0;
  return GetLastError() == ERROR_NO_SYSTEM_RESOURCES ? PipeWriteStatus::noResources
                                                     : PipeWriteStatus::failed;
}

void closePipe(PipeHandle pipe) {
  if (pipe) {
    CloseHandle(static_cast<HANDLE>(pipe));
  }
}

}  // namespace backend
}  // namespace nox::platform
