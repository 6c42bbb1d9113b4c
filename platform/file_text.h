// file_text.h - the rest of an open C stream read into a string: the one
// whole-file read of the registry file (POSIX) and of the test support.
// Header-only, so that the programs that take single sources of the library
// (fuzz targets) need nothing more.
#ifndef NOX_PLATFORM_FILE_TEXT_H
#define NOX_PLATFORM_FILE_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace nox::platform {

// Appends the bytes from the stream's position to its end to `bytes`. False
// when the stream reports a read error (`bytes` then holds what was read).
// std::bad_alloc when `bytes` cannot grow; the caller closes the stream.
inline bool readToEnd(std::FILE* file, std::string& bytes) {
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.append(chunk, got);
  }
  return std::ferror(file) == 0;
}

}  // namespace nox::platform

#endif  // NOX_PLATFORM_FILE_TEXT_H
