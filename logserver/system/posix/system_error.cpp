// system_error.cpp (POSIX) - strerror's text with the errno value.
#include "logserver/system/system_error.h"

#include <cstring>

namespace nox::pipeserver {

std::string systemError(const std::string& what, unsigned long code) {
  return what + ": " + std::strerror(static_cast<int>(code)) + " (errno " + std::to_string(code) +
         ")";
}

}  // namespace nox::pipeserver
