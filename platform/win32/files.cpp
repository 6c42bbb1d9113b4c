// files.cpp (Windows) - folders and files through the ANSI file API.
#include "platform/backend.h"

#include <windows.h>

#include <cstring>

#include "platform/files.h"

namespace nox::platform::backend {

bool createFolder(const char* path) {
  if (CreateDirectoryA(path, nullptr)) {
    return true;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  // The name may be taken by a file rather than a folder.
  const DWORD attributes = GetFileAttributesA(path);
  const bool isFolder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!isFolder) {
    SetLastError(ERROR_ALREADY_EXISTS);
  }
  return isFolder;
}

bool createTempFile(const char* folder, const char* prefix, char* outPath) {
  outPath[0] = '\0';
  // The folder must leave room for the separator, the name and the
  // terminator. Checked here, not left to the system: Wine's GetTempFileNameA
  // writes past MAX_PATH for a longer folder.
  if (std::strlen(folder) > kMaxTempFolder) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (GetTempFileNameA(folder, prefix, 0, outPath) == 0) {
    outPath[0] = '\0';
    return false;
  }
  return true;
}

bool copyFileReplacing(const char* from, const char* to) { return CopyFileA(from, to, FALSE) != 0; }

bool deleteFile(const char* path) { return DeleteFileA(path) != 0; }

bool fileExists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::FILE* openFile(const char* path, const char* mode) { return std::fopen(path, mode); }

}  // namespace nox::platform::backend
