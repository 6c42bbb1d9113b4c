// deadline.h - a point in time by which one call of Get must be done, kept on
// the system's monotonic clock.
#ifndef WEBFETCH_DEADLINE_H
#define WEBFETCH_DEADLINE_H

#include <chrono>

namespace webfetch {

using Clock = std::chrono::steady_clock;

// Whole milliseconds from `from` to `to`, rounded up, never below 0.
inline long millisecondsBetween(Clock::time_point from, Clock::time_point to) noexcept {
  if (to <= from) {
    return 0;
  }
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
  return static_cast<long>((micros + 999) / 1000);
}

// The longest limit that is kept (about 23 days): any wait derived from a
// deadline then fits the int milliseconds of the HTTP stacks' calls.
constexpr long kLongestLimitMs = 2000000000L;

class Deadline {
 public:
  explicit Deadline(long milliseconds) noexcept
      : end_(Clock::now() + std::chrono::milliseconds(
                                milliseconds < kLongestLimitMs ? milliseconds : kLongestLimitMs)) {}
  Clock::time_point end() const noexcept { return end_; }
  // 0 once it has passed.
  long remainingMs() const noexcept { return millisecondsBetween(Clock::now(), end_); }

 private:
  Clock::time_point end_;
};

}  // namespace webfetch

#endif  // WEBFETCH_DEADLINE_H
