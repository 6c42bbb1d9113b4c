// process.cpp (POSIX) - process facts and clocks.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/backend.h"

namespace nox::platform::backend {

void executablePath(char* out, unsigned size) {
  if (out == nullptr || size == 0) {
    return;
  }
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    out[0] = '\0';
    return;
  }
  // The library's path form uses backslashes, so that code which looks for
  // the last backslash finds the file name on every target.
  std::replace(path, path + length, '/', '\\');
  const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(length), size - 1);
  std::memcpy(out, path, kept);
  out[kept] = '\0';
}

std::uint32_t processId() { return static_cast<std::uint32_t>(getpid()); }

std::uint32_t threadId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

std::uint32_t tickCount() {
  // The coarse clock where there is one: it steps once per kernel tick
  // (1-10 ms), as GetTickCount steps in 10-16 ms, and costs a third of the
  // fine clock, which a closed log gate reads on every eleventh refused
  // call. Every user of the tick count is content with that grain: the log
  // gate waits 5000 ms, and a temporary file name only takes its first
  // number from it.
#if defined(CLOCK_MONOTONIC_COARSE)
  const clockid_t kTickClock = CLOCK_MONOTONIC_COARSE;
#else
  const clockid_t kTickClock = CLOCK_MONOTONIC;
#endif
  timespec now{};
  clock_gettime(kTickClock, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);  // wraps at 2^32 like GetTickCount
}

std::int64_t calendarTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace nox::platform::backend
