// standard_output.cpp (Windows) - standard output out of the C runtime's
// text mode, and written through its handle.
#include "logserver/system/standard_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace nox::pipeserver {

void makeStandardOutputBinary() { _setmode(_fileno(stdout), _O_BINARY); }

bool writeStandardOutput(const char* bytes, std::size_t size) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    return false;
  }
  while (size > 0) {
    const DWORD piece = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD wrote = 0;
    if (!WriteFile(out, bytes, piece, &wrote, nullptr) || wrote == 0) {
      return false;
    }
    bytes += wrote;
    size -= wrote;
  }
  return true;
}

}  // namespace nox::pipeserver
