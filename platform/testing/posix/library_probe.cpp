// library_probe.cpp (POSIX) - dlopen with RTLD_NOLOAD answers for a loaded
// object only; the reference it then takes is given back at once.
#include "platform/testing/library_probe.h"

#include <dlfcn.h>

#include <algorithm>

namespace nox::testing {

bool isLibraryLoaded(const std::string& path) {
  std::string mapped = path;
  std::replace(mapped.begin(), mapped.end(), '\\', '/');
  void* handle = dlopen(mapped.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    return false;
  }
  dlclose(handle);
  return true;
}

}  // namespace nox::testing
