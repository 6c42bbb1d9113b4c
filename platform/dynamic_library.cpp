// dynamic_library.cpp - the fronts of dynamic_library.h, through the call
// table.
#include "platform/dynamic_library.h"

#include "platform/system_calls.h"

namespace nox::platform {

LibraryHandle loadLibrary(const char* path) { return systemCalls.loadLibrary(path); }

void* findLibrarySymbol(LibraryHandle library, const char* name) {
  return systemCalls.findLibrarySymbol(library, name);
}

void unloadLibrary(LibraryHandle library) {
  if (library != nullptr) {
    systemCalls.unloadLibrary(library);
  }
}

}  // namespace nox::platform
