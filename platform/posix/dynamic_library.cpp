// dynamic_library.cpp (POSIX) - dlopen / dlsym / dlclose, with failures
// reported in Windows numbering (see last_error.h).
#include <dlfcn.h>

#include <string>

#include "platform/backend.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_map.h"

namespace nox::platform::backend {

LibraryHandle loadLibrary(const char* path) {
  std::string mapped = posix::mapPath(path);
  // A name without '/' would be searched along LD_LIBRARY_PATH and the
  // system's library folders; the library is only ever loaded by path.
  if (mapped.find('/') == std::string::npos) {
    mapped.insert(0, "./");
  }
  // Lazy: the loader binds each library of the tree as it was built to be
  // bound, as for a program linked against them; binding all of them now
  // (libcurl's tree has thousands of lazy imports) cost a CGI process more
  // than a tenth of its run. Our own binaries bind their imports at load
  // (-z now, cmake/NoxHardening.cmake), so that a missing import of
  // webfetch.dll fails here, as LoadLibrary fails, not at the first call.
  void* library = dlopen(mapped.c_str(), RTLD_LAZY | RTLD_LOCAL);
  posix::setLastErrorCode(library != nullptr ? posix::kErrorSuccess : posix::kErrorModNotFound);
  return library;
}

void* findLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) {
    posix::setLastErrorCode(posix::kErrorInvalidHandle);
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(library, name);
  posix::setLastErrorCode(symbol != nullptr ? posix::kErrorSuccess : posix::kErrorProcNotFound);
  return symbol;
}

void unloadLibrary(LibraryHandle library) { dlclose(library); }

}  // namespace nox::platform::backend
