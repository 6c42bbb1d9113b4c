// backend.h - the platform's own implementation of every call that nox makes
// to the system, one function per whole task, implemented once per target
// (posix/, win32/) or once for all where the call is the same everywhere.
//
// The call table (system_calls.h) types its entries from these functions and
// fills them with them; library code calls the fronts of files.h, pipe.h,
// registry.h ..., which go through the table, so that a test can put a
// failure in place of any one of these calls. The contracts are those of the
// front of the same name. A new call here needs its line in
// system_call_list.h.
#ifndef NOX_PLATFORM_BACKEND_H
#define NOX_PLATFORM_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/pipe.h"
#include "platform/socket_types.h"

namespace nox::platform::backend {

// Registry (registry.h): the stored bytes of one value, unchecked: reads them
// into `data` (`size` bytes on entry, the stored count on return) with the
// value's type; false when the key or the value is missing or the value is
// larger than `size`.
bool queryRegistryValue(const char* keyPath, const char* valueName, void* data, std::uint32_t& size,
                        std::uint32_t& type);

// Folders and files (files.h).
bool createFolder(const char* path);
bool createTempFile(const char* folder, const char* prefix, char* outPath);
bool copyFileReplacing(const char* from, const char* to);
bool deleteFile(const char* path);
bool fileExists(const char* path);
std::FILE* openFile(const char* path, const char* mode);
long fileLength(std::FILE* file);
std::size_t readFile(std::FILE* file, void* buffer, std::size_t size);
void closeFile(std::FILE* file);

// Libraries (dynamic_library.h), and the last error (last_error.h).
LibraryHandle loadLibrary(const char* path);
void* findLibrarySymbol(LibraryHandle library, const char* name);
void unloadLibrary(LibraryHandle library);
std::uint32_t lastErrorCode();

// The pipe client (pipe.h).
PipeHandle openPipe(const WideChar* path, std::uint32_t busyWaitMs);
bool setPipeMessageMode(PipeHandle pipe);
PipeWriteStatus writePipe(PipeHandle pipe, const void* data, unsigned size, unsigned& written);
void closePipe(PipeHandle pipe);

// Code pages (code_page.h).
unsigned ansiCodePage();
int multiByteToWide(unsigned codePage, const char* text, int length, WideChar* out, int outUnits);
int wideToMultiByte(unsigned codePage, const WideChar* text, int length, char* out, int outBytes,
                    bool* usedDefault);
int maxBytesPerWideUnit(unsigned codePage);

// The library's C heap (heap.h).
void* heapAllocate(std::size_t size);
void heapRelease(void* block);

// The resolver (resolver.h): getaddrinfo with service "" and zero hints;
// true with the list in `list`, false with null there.
bool lookUpHost(const char* hostName, addrinfo** list);
void releaseHostList(addrinfo* list);

// Process facts and clocks (process.h).
void executablePath(char* out, unsigned size);
std::uint32_t processId();
std::uint32_t threadId();
std::uint32_t tickCount();
std::int64_t calendarTime();

}  // namespace nox::platform::backend

#endif  // NOX_PLATFORM_BACKEND_H
