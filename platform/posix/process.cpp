// process.cpp (POSIX) - process facts and clocks.
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

namespace {

// The process and thread ids, asked of the system once: every log record
// carries both, and each ask is a system call (GetCurrentProcessId and
// GetCurrentThreadId read memory). 0 until asked. A forked child is a new
// process whose one thread is new too, so the fork forgets both.
std::atomic<std::uint32_t> cachedProcessId{0};
thread_local std::uint32_t cachedThreadId = 0;

void forgetIdsInChild() {
  cachedProcessId.store(0, std::memory_order_relaxed);
  cachedThreadId = 0;
}

// Registered on the first ask, not at load: the library has no start-up work.
void forgetIdsOnFork() {
  static const bool registered = pthread_atfork(nullptr, nullptr, &forgetIdsInChild) == 0;
  (void)registered;
}

}  // namespace

std::uint32_t processId() {
  std::uint32_t id = cachedProcessId.load(std::memory_order_relaxed);
  if (id == 0) {
    forgetIdsOnFork();
    id = static_cast<std::uint32_t>(getpid());
    cachedProcessId.store(id, std::memory_order_relaxed);
  }
  return id;
}

std::uint32_t threadId() {
  if (cachedThreadId == 0) {
    forgetIdsOnFork();
    cachedThreadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
  }
  return cachedThreadId;
}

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
