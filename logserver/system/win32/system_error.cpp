// system_error.cpp (Windows) - the system's message for the code, in the
// ANSI code page as FormatMessageA gives it, with the code.
#include "logserver/system/system_error.h"

#include <windows.h>

namespace nox::pipeserver {

std::string systemError(const std::string& what, unsigned long code) {
  char text[512] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return what + ": " + (reason.empty() ? std::string("failed") : reason) + " (error " +
         std::to_string(code) + ")";
}

}  // namespace nox::pipeserver
