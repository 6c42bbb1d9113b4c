// log_gate.cpp - the state of the log client's back-off gate and its look at
// the clock; see log_gate.h.
#include "log/log_gate.h"

#include "platform/process.h"

namespace nox {

namespace logGate {

std::atomic<std::int32_t> logServerUp{1};
std::atomic<std::int32_t> refusalCount{0};
std::atomic<std::uint32_t> failedDeliveries{0};

namespace {

// How long after a failure (in ms of the tick count) the gate opens again.
constexpr std::uint32_t kRetryAfterMs = 5000;

// The tick count just after the last failed delivery.
std::atomic<std::uint32_t> lastFailureTick{0};

}  // namespace

bool lookAtClock() {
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

}  // namespace logGate

bool allowLogSend() { return logGate::ask(); }

void noteLogDelivery(bool delivered) {
  if (delivered) {
    logGate::logServerUp.store(1, std::memory_order_relaxed);
  } else {
    logGate::failedDeliveries.fetch_add(1, std::memory_order_relaxed);
    logGate::logServerUp.store(0, std::memory_order_relaxed);
    logGate::lastFailureTick.store(platform::tickCount(), std::memory_order_relaxed);
  }
}

}  // namespace nox
