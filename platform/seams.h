// seams.h - test seams for the few behaviours that the real platform cannot be
// made to show on demand (a partial pipe write, a tick count that wraps, a
// registry string stored without its terminator, a failed allocation).
//
// Each entry is null in a shipped program, and the platform layer then makes
// the real call; a test that sets an entry replaces that one operation for the
// whole process until it resets it. The cost in shipped code is one load and
// one branch per call. Tests set and clear entries through ScopedSeam
// (tests/support), never by hand.
#ifndef NOX_PLATFORM_SEAMS_H
#define NOX_PLATFORM_SEAMS_H

#include <cstddef>
#include <cstdint>

namespace nox::platform {

// Outcome of one write on a pipe, in the terms the log client needs.
enum class PipeWriteStatus {
  ok,           // `written` bytes went out (possibly fewer than offered)
  noResources,  // the system lacked resources for now (ERROR_NO_SYSTEM_RESOURCES)
  failed        // any other failure: the connection is unusable
};

// Raw result of a registry value query before the layer checks it: the
// value's type (REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4),
// its bytes as stored, and their count.
struct RegistryRawValue {
  std::uint32_t type;
  const void* data;
  std::uint32_t size;
};

struct Seams {
  // Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount).
  std::uint32_t (*tickCount)() = nullptr;
  // Seconds since 1970-01-01 00:00:00 UTC (time(nullptr)).
  std::int64_t (*calendarTime)() = nullptr;
  // One write of at most `size` bytes on an open pipe; sets `written`.
  PipeWriteStatus (*pipeWrite)(const void* data, unsigned size, unsigned& written) = nullptr;
  // Replaces the stored value `valueName` under HKEY_LOCAL_MACHINE\`keyPath`:
  // return true with `out` filled to make the query find that value, false to
  // make it find none.
  bool (*registryQuery)(const char* keyPath, const char* valueName,
                        RegistryRawValue& out) = nullptr;
  // Replaces the C heap allocation of buffers handed to callers (see heap.h).
  void* (*heapAllocate)(std::size_t size) = nullptr;
};

// The process-wide table. Only tests write it. It is constant-initialised
// (all null) before any code runs, so reading it needs no guard: a call site
// costs one load and one branch.
extern Seams seamTable;
inline Seams& seams() { return seamTable; }

}  // namespace nox::platform

#endif  // NOX_PLATFORM_SEAMS_H
