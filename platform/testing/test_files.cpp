// test_files.cpp - whole-file reads and writes for tests, through the
// library's own openFile, so that paths of the library's form work on every
// target.
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/testing/test_platform.h"

namespace nox::testing {

std::string readFileBytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = platform::openFile(path.c_str(), "rb")) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.append(chunk, got);
    }
    std::fclose(file);
  }
  return bytes;
}

bool writeFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = platform::openFile(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace nox::testing
