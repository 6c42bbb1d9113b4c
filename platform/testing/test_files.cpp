// test_files.cpp - whole-file reads and writes for tests, through the
// library's own openFile, so that paths of the library's form work on every
// target.
#include <cstdio>
#include <string>

#include "platform/file_text.h"
#include "platform/files.h"
#include "platform/testing/test_platform.h"

namespace nox::testing {

std::string readFileBytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = platform::openFile(path.c_str(), "rb")) {
    platform::readToEnd(file, bytes);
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
