// example_platform_posix.cpp - see example_platform.h.
#include <unistd.h>

#include "example_platform.h"

namespace example {

// Reads the /proc/self/exe link and keeps the text up to and including the last slash, or gives an
// empty text on failure.
std::string programFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return std::string();
  }
  // readlink writes no terminator, so the returned length must bound the text.
  std::string text(path, static_cast<std::size_t>(length));
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

void useBinaryOutput() {}  // stdout is binary already

}  // namespace example
