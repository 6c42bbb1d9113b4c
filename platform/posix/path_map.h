// path_map.h (POSIX) - the library's path form (Windows-style, backslashes)
// mapped to the POSIX path that the system calls take.
#ifndef NOX_PLATFORM_POSIX_PATH_MAP_H
#define NOX_PLATFORM_POSIX_PATH_MAP_H

#include <cstddef>
#include <string>

namespace nox::platform::posix {

// `path` with every backslash turned into '/'. Nothing else changes: no drive
// letters are looked at, no "." or ".." is resolved.
std::string mapPath(const char* path);

// The same into `out` of `size` bytes, allocating nothing, for the paths of
// clean-up work that must not fail for want of memory. False, with `out`
// empty, when the path does not fit with its terminator.
bool mapPathInto(const char* path, char* out, std::size_t size);

}  // namespace nox::platform::posix

#endif  // NOX_PLATFORM_POSIX_PATH_MAP_H
