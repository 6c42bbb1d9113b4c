// system_calls.h - the table through which every call of nox to the system
// goes, one entry per call of backend.h.
//
// The table holds the real calls from before the first instruction of the
// program (it is constant-initialised) and nothing in nox writes it; tests
// replace entries to make the system fail or behave in ways it cannot be
// made to on demand (tests/support/system_call_faults.h). The fronts
// (files.cpp, pipe.cpp, ...) call through it: one indirect call each.
// Internal to platform/ and to tests; no public header includes it.
#ifndef NOX_PLATFORM_SYSTEM_CALLS_H
#define NOX_PLATFORM_SYSTEM_CALLS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/dynamic_library.h"
#include "platform/pipe.h"
#include "platform/socket_types.h"

namespace nox::platform {

struct SystemCalls {
  // Registry: reads the value's stored bytes into `data` (`size` bytes on
  // entry, the stored count on return) and its type; false when the key or
  // the value is missing or the value is larger than `size`.
  bool (*queryRegistryValue)(const char* keyPath, const char* valueName, void* data,
                             std::uint32_t& size, std::uint32_t& type);

  bool (*createFolder)(const char* path);
  bool (*createTempFile)(const char* folder, const char* prefix, char* outPath);
  bool (*copyFileReplacing)(const char* from, const char* to);
  bool (*deleteFile)(const char* path);
  bool (*fileExists)(const char* path);
  std::FILE* (*openFile)(const char* path, const char* mode);
  long (*fileLength)(std::FILE* file);
  std::size_t (*readFile)(std::FILE* file, void* buffer, std::size_t size);
  void (*closeFile)(std::FILE* file);

  LibraryHandle (*loadLibrary)(const char* path);
  void* (*findLibrarySymbol)(LibraryHandle library, const char* name);
  void (*unloadLibrary)(LibraryHandle library);
  std::uint32_t (*lastErrorCode)();

  PipeHandle (*openPipe)(const WideChar* path, std::uint32_t busyWaitMs);
  bool (*setPipeMessageMode)(PipeHandle pipe);
  PipeWriteStatus (*writePipe)(PipeHandle pipe, const void* data, unsigned size, unsigned& written);
  void (*closePipe)(PipeHandle pipe);

  unsigned (*ansiCodePage)();
  int (*multiByteToWide)(unsigned codePage, const char* text, int length, WideChar* out,
                         int outUnits);
  int (*wideToMultiByte)(unsigned codePage, const WideChar* text, int length, char* out,
                         int outBytes, bool* usedDefault);
  int (*maxBytesPerWideUnit)(unsigned codePage);

  void* (*heapAllocate)(std::size_t size);
  void (*heapRelease)(void* block);

  bool (*lookUpHost)(const char* hostName, addrinfo** list);
  void (*releaseHostList)(addrinfo* list);

  void (*executablePath)(char* out, unsigned size);
  std::uint32_t (*processId)();
  std::uint32_t (*threadId)();
  std::uint32_t (*tickCount)();
  std::int64_t (*calendarTime)();
};

// The real calls, as the table starts.
extern const SystemCalls systemCallDefaults;

// The process-wide table. Only tests write it, and only while no other
// thread of theirs is inside nox.
extern SystemCalls systemCalls;

}  // namespace nox::platform

#endif  // NOX_PLATFORM_SYSTEM_CALLS_H
