// files.cpp - the fronts of files.h, through the call table.
#include "platform/files.h"

#include "platform/system_calls.h"

namespace nox::platform {

// Passes folder and file requests on unchanged, so path rules, limits and failures are settled
// behind the table; only closeFile adds a check of its own.
bool createFolder(const char* path) { return systemCalls.createFolder(path); }

bool createTempFile(const char* folder, const char* prefix, char* outPath) {
  return systemCalls.createTempFile(folder, prefix, outPath);
}

bool copyFileReplacing(const char* from, const char* to) {
  return systemCalls.copyFileReplacing(from, to);
}

// With noexcept, an exception leaving the table's entry would end the process, so that entry must
// not throw.
bool deleteFile(const char* path) noexcept { return systemCalls.deleteFile(path); }

bool fileExists(const char* path) { return systemCalls.fileExists(path); }

std::FILE* openFile(const char* path, const char* mode) { return systemCalls.openFile(path, mode); }

long fileLength(std::FILE* file) { return systemCalls.fileLength(file); }

std::size_t readFile(std::FILE* file, void* buffer, std::size_t size) {
  return systemCalls.readFile(file, buffer, size);
}

void closeFile(std::FILE* file) {
  // The backend hands its argument straight to fclose, which must not get null.
  if (file != nullptr) {
    systemCalls.closeFile(file);
  }
}

}  // namespace nox::platform
