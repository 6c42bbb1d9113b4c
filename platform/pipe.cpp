// pipe.cpp - the fronts of pipe.h, through the call table.
#include "platform/pipe.h"

#include "platform/system_calls.h"

namespace nox::platform {

// Forwards pipe requests unchanged; the handle from openPipe serves the other calls until
// closePipe.
PipeHandle openPipe(const WideChar* path, std::uint32_t busyWaitMs) {
  return systemCalls.openPipe(path, busyWaitMs);
}

bool setPipeMessageMode(PipeHandle pipe) { return systemCalls.setPipeMessageMode(pipe); }

PipeWriteStatus writePipe(PipeHandle pipe, const void* data, unsigned size, unsigned& written) {
  return systemCalls.writePipe(pipe, data, size, written);
}

void closePipe(PipeHandle pipe) {
  // A failed openPipe gives null, so clean-up can call this without knowing whether the open
  // succeeded.
  if (pipe != nullptr) {
    systemCalls.closePipe(pipe);
  }
}

}  // namespace nox::platform
