// log_gate.cpp - the process-wide back-off gate of the log client. While the
// log server is unreachable it keeps log calls from trying the pipe again
// and again: a closed gate costs a refused call one counter update.
//
// The state is shared by every thread of the process. Atomics with relaxed
// order are enough: the values are independent hints, and a race between
// two threads at worst lets one extra attempt through or refuses one more
// call, as an interleaving of whole calls would.
#include <atomic>
#include <cstdint>

#include "log/log_gate.h"
#include "log/logcl_Command.h"
#include "platform/process.h"

namespace nox {

namespace {

// How many calls a closed gate refuses before it looks at the clock, and how
// long after a failure (in ms of the tick count) it opens again.
constexpr std::int32_t kRefusalsBeforeRetry = 10;
constexpr std::uint32_t kRetryAfterMs = 5000;

// Nonzero while no delivery has failed since the last successful one, or
// since load: the first call after load is let through.
std::atomic<std::int32_t> logServerUp{1};
// Calls counted while the gate is closed.
std::atomic<std::int32_t> refusalCount{0};
// The tick count just after the last failed delivery.
std::atomic<std::uint32_t> lastFailureTick{0};

}  // namespace

bool allowLogSend() {
  if (logServerUp.load(std::memory_order_relaxed) != 0) {
    return true;
  }
  const std::int32_t refused = refusalCount.fetch_add(1, std::memory_order_relaxed);
  if (refused < kRefusalsBeforeRetry) {
    return false;
  }
  refusalCount.store(0, std::memory_order_relaxed);
  // Unsigned difference: right across the wrap of the tick count.
  const std::uint32_t elapsed =
      platform::tickCount() - lastFailureTick.load(std::memory_order_relaxed);
  if (elapsed <= kRetryAfterMs) {
    return false;
  }
  logServerUp.store(1, std::memory_order_relaxed);
  return true;
}

void noteLogDelivery(bool delivered) {
  if (delivered) {
    logServerUp.store(1, std::memory_order_relaxed);
  } else {
    logServerUp.store(0, std::memory_order_relaxed);
    lastFailureTick.store(platform::tickCount(), std::memory_order_relaxed);
  }
}

}  // namespace nox
