// dynamic_library.h - loading a library at run time and finding an export.
#ifndef NOX_PLATFORM_DYNAMIC_LIBRARY_H
#define NOX_PLATFORM_DYNAMIC_LIBRARY_H

namespace nox::platform {

// An opaque handle of a loaded library; null when none is loaded.
typedef void* LibraryHandle;

// Loads the library at `path` (an absolute path in the library's path form,
// see files.h). Its own dependencies are looked up in its folder and the
// system folder only, never in the program's folder, the current folder or
// PATH (Windows: LoadLibraryExA with LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
// LOAD_LIBRARY_SEARCH_SYSTEM32, falling back to LOAD_WITH_ALTERED_SEARCH_PATH
// where the system refuses those flags). POSIX: dlopen with RTLD_LAZY |
// RTLD_LOCAL of the mapped path, "./" put in front of a name without '/' so
// that it is never searched for; the library's own imports follow the
// dynamic loader's rules (its RUNPATH, then the system's folders). Null on
// failure; lastErrorCode() (last_error.h) then tells why. Every handle returned goes back
// through unloadLibrary.
LibraryHandle loadLibrary(const char* path);

// The address of the export `name` (an exact narrow name), or null; on null
// lastErrorCode() tells why.
void* findLibrarySymbol(LibraryHandle library, const char* name);

// Unloads a library that loadLibrary returned. Null is ignored.
void unloadLibrary(LibraryHandle library);

}  // namespace nox::platform

#endif  // NOX_PLATFORM_DYNAMIC_LIBRARY_H
