// file_streams.cpp - the C library's file reads, the same on every target
// (backend of fileLength, readFile and closeFile in files.h).
#include <cstdio>

#include "platform/backend.h"

namespace nox::platform::backend {

long fileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) {
    return -1;
  }
  const long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    return -1;
  }
  return length;
}

std::size_t readFile(std::FILE* file, void* buffer, std::size_t size) {
  return std::fread(buffer, 1, size, file);
}

void closeFile(std::FILE* file) { std::fclose(file); }

}  // namespace nox::platform::backend
