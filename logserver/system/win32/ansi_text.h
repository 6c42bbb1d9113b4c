// ansi_text.h - the one widening of the Windows system code here: narrow
// text as UTF-16, for the wide calls. The narrow text is what the command
// line gave (names, paths, SDDL; in the ANSI code page) or the server's own
// ASCII names (the pipe's, its events'), which every ANSI code page maps
// onto the same characters.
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
