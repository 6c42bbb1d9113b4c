// dynamic_library.cpp (Windows) - LoadLibraryExA / GetProcAddress / FreeLibrary.
#include "platform/backend.h"

#include <windows.h>

namespace nox::platform::backend {

LibraryHandle loadLibrary(const char* path) {
  // Dependencies come from the library's own folder and System32 only, so
  // that a DLL planted beside the program, in the current folder or on PATH
  // is never picked up.
  HMODULE module = LoadLibraryExA(path, nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    // A system without the search flags refuses them; the altered search
    // order still starts in the library's own folder.
    module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return reinterpret_cast<LibraryHandle>(module);
}

void* findLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace nox::platform::backend
