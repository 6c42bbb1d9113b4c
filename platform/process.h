// process.h - facts about the calling process and the clocks.
#ifndef NOX_PLATFORM_PROCESS_H
#define NOX_PLATFORM_PROCESS_H

#include <cstdint>

namespace nox::platform {

// Writes the full path of the process's executable (the program, not this
// library) into `out`, which holds `size` characters, terminated and cut to
// fit; in the library's path form, so with backslashes as separators also on
// POSIX. An unknown path gives an empty text.
void executablePath(char* out, unsigned size);

// The identifier of the calling process (GetCurrentProcessId / getpid).
std::uint32_t processId();

// The identifier of the calling thread (GetCurrentThreadId / gettid).
std::uint32_t threadId();

// Milliseconds of a monotonic clock since an arbitrary start, wrapping at
// 2^32 (GetTickCount; POSIX: CLOCK_MONOTONIC).
std::uint32_t tickCount();

// Seconds since 1970-01-01 00:00:00 UTC (time(nullptr)).
std::int64_t calendarTime();

}  // namespace nox::platform

#endif  // NOX_PLATFORM_PROCESS_H
