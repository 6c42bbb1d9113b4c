// library_probe.cpp (Windows) - GetModuleHandleA finds a loaded module by its
// full path without loading or counting it.
#include "platform/testing/library_probe.h"

#include <windows.h>

namespace nox::testing {

bool isLibraryLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

}  // namespace nox::testing
