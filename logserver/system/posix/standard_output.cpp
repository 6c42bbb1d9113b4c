// standard_output.cpp (POSIX) - standard output is bytes already.
#include "logserver/system/standard_output.h"

#include <cerrno>

#include <unistd.h>

namespace nox::pipeserver {

void makeStandardOutputBinary() {}

bool writeStandardOutput(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(STDOUT_FILENO, bytes, size);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    // write may take fewer bytes than asked: with size 10 and 4 taken, the next round starts at
    // byte 4 with 6 left.
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace nox::pipeserver
