// example_platform_win32.cpp - see example_platform.h.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "example_platform.h"

namespace example {

std::string programFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return std::string();
  }
  std::string text(path, length);
  std::size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

void useBinaryOutput() {
  // A CGI header and page bytes go out exactly as written: no CR before LF.
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace example
