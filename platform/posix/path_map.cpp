// path_map.cpp (POSIX) - backslash to '/' path mapping.
#include "platform/posix/path_map.h"

#include <algorithm>

namespace nox::platform::posix {

std::string mapPath(const char* path) {
  std::string mapped(path != nullptr ? path : "");
  std::replace(mapped.begin(), mapped.end(), '\\', '/');
  return mapped;
}

}  // namespace nox::platform::posix
