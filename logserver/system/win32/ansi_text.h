// ansi_text.h - text of this program's command line (the ANSI code page) as
// UTF-16, for the wide calls of the Windows system code here.
#ifndef NOX_LOGSERVER_SYSTEM_WIN32_ANSI_TEXT_H
#define NOX_LOGSERVER_SYSTEM_WIN32_ANSI_TEXT_H

#include <windows.h>

#include <string>

namespace nox::pipeserver {

inline std::wstring widenAnsi(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  }
  return wide;
}

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_WIN32_ANSI_TEXT_H
