// path_map.cpp (POSIX) - backslash to '/' path mapping.
#include "path_map.h"

#include <algorithm>
#include <cstring>

namespace nox::platform::posix {

std::string mapPath(const char* path) {
  // Null becomes an empty path, since std::string must not be built from a null pointer.
  std::string mapped(path != nullptr ? path : "");
  std::replace(mapped.begin(), mapped.end(), '\\', '/');
  return mapped;
}

bool mapPathInto(const char* path, char* out, std::size_t size) {
  if (size == 0) {
    return false;
  }
  out[0] = '\0';
  const std::size_t length = path != nullptr ? std::strlen(path) : 0;
  // The terminator needs a byte too: with size 4, "abc" fits and "abcd" is refused.
  if (length >= size) {
    return false;
  }
  std::replace_copy(path, path + length, out, '\\', '/');
  out[length] = '\0';
  return true;
}

}  // namespace nox::platform::posix
