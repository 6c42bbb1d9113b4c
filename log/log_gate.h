// log_gate.h - the process-wide back-off gate of the log client: allowLogSend,
// the gate's question for everyone, and the pieces behind it for the log
// client's own units. While the log server is unreachable the gate keeps log
// calls from trying the pipe again and again: a closed gate costs a refused
// call one counter update, made inline in debugLog so that the call that
// refuses is the only one made.
//
// The state is shared by every thread of the process. Atomics with relaxed
// order are enough: the values are independent hints, and a race between
// two threads at worst lets one extra attempt through or refuses one more
// call, as an interleaving of whole calls would.
#ifndef NOX_LOG_LOG_GATE_H
#define NOX_LOG_LOG_GATE_H

#include <atomic>
#include <cstdint>

namespace nox {

namespace logGate {

// How many calls a closed gate refuses before it looks at the clock.
constexpr std::int32_t kRefusalsBeforeRetry = 10;

// Nonzero while no delivery has failed since the last successful one, or
// since load: the first call after load is let through.
extern std::atomic<std::int32_t> logServerUp;
// Calls counted while the gate is closed.
extern std::atomic<std::int32_t> refusalCount;
// Failed deliveries since load, for a sender that must know whether every
// record went out (the gate's state tells only the last one's fate: another
// thread's success opens it again).
extern std::atomic<std::uint32_t> failedDeliveries;

// The call that finds kRefusalsBeforeRetry refusals: starts the count again
// and opens the gate when enough time has passed since the failure.
bool lookAtClock();

// The gate's answer (allowLogSend).
inline bool ask() {
  if (logServerUp.load(std::memory_order_relaxed) != 0) {
    return true;
  }
  // A refusal counts with a plain load and store, not a locked increment,
  // which would cost a refused call more than all its other work. Two
  // threads that refuse at once may store the same count, and one refusal
  // goes uncounted: that only means one more refusal before the gate looks
  // at the clock.
  const std::int32_t refused = refusalCount.load(std::memory_order_relaxed);
  if (refused < kRefusalsBeforeRetry) {
    refusalCount.store(refused + 1, std::memory_order_relaxed);
    return false;
  }
  return lookAtClock();
}

}  // namespace logGate

// The gate in front of every log call. Open from load on; a failed delivery
// closes it. While closed it refuses calls and counts them; the call that
// finds ten refusals resets the count and, when more than 5000 ms of the tick
// count have passed since the failure, opens the gate again and lets that
// call through. Safe on any thread.
bool allowLogSend();

// Records the outcome of one delivery: a success keeps the gate open; a
// failure closes it and remembers the tick count of the failure.
void noteLogDelivery(bool delivered);

}  // namespace nox

#endif  // NOX_LOG_LOG_GATE_H
