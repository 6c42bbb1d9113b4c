// open_log_gate.h - brings the log client's process-wide gate back to open,
// whatever state an earlier test of the same program left it in.
#ifndef NOX_TESTS_LOG_OPEN_LOG_GATE_H
#define NOX_TESTS_LOG_OPEN_LOG_GATE_H

#include <cstdint>

#include "log/logcl_Command.h"
#include "platform/process.h"
#include "support/system_call_faults.h"

namespace nox::testing {

// Drives the gate's clock far from any failure time a test has set (one of
// two opposite points of the tick circle is more than 5000 ms past it) and
// asks the gate until it opens. False when it never does.
inline bool openLogGate() {
  static std::uint32_t ticks;
  ticks = platform::tickCount();
  ScopedSystemCall<&platform::SystemCalls::tickCount> clock([] { return ticks; });
  for (std::uint32_t offset : {0x10000000u, 0x90000000u}) {
    ticks += offset;
    // A closed gate looks at the clock on the eleventh call at the latest.
    for (int call = 0; call < 12; ++call) {
      if (allowLogSend()) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace nox::testing

#endif  // NOX_TESTS_LOG_OPEN_LOG_GATE_H
