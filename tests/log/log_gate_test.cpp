// The log client's back-off gate over a driven tick count: ten refusals
// without a look at the clock, then a look that opens the gate only when
// more than 5000 ms have passed since the failure, across the wrap too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log/log_gate.h"
#include "log/logcl_Command.h"
#include "open_log_gate.h"
#include "support/system_call_faults.h"

namespace nox {
namespace {

using testing::ScopedSystemCall;

std::uint32_t ticks = 0;
unsigned clockReads = 0;
std::uint32_t drivenTicks() {
  ++clockReads;
  return ticks;
}

class LogGate : public ::testing::Test {
 protected:
  // Start from an open gate: the suite's tests leave it in any state.
  void SetUp() override { ASSERT_TRUE(testing::openLogGate()); }

  // A failed delivery at tick `when`.
  void failAt(std::uint32_t when) {
    ticks = when;
    noteLogDelivery(false);
  }

  // The gate's answers to `calls` calls at tick `when`, as a text of 'y'/'n',
  // and how many of them read the clock.
  std::string answers(int calls, std::uint32_t when, unsigned* reads = nullptr) {
    ticks = when;
    clockReads = 0;
    std::string out;
    for (int i = 0; i < calls; ++i) {
      out += allowLogSend() ? 'y' : 'n';
    }
    if (reads) {
      *reads = clockReads;
    }
    return out;
  }

  ScopedSystemCall<&platform::SystemCalls::tickCount> clock{drivenTicks};
};

TEST_F(LogGate, OpenGateLetsEveryCallThroughWithoutTheClock) {
  unsigned reads = 0;
  EXPECT_EQ(answers(50, 123, &reads), std::string(50, 'y'));
  EXPECT_EQ(reads, 0u);
}

TEST_F(LogGate, TenRefusalsWithoutTheClockThenALookThatOpens) {
  failAt(1000);
  unsigned reads = 0;
  // Even long after the failure, the first ten calls are refused unseen.
  EXPECT_EQ(answers(10, 1000 + 60000, &reads), "nnnnnnnnnn");
  EXPECT_EQ(reads, 0u);
  EXPECT_EQ(answers(1, 1000 + 60000, &reads), "y");
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(answers(5, 1000 + 60000), "yyyyy");
}

TEST_F(LogGate, ExactlyFiveSecondsIsNotEnoughAndTheCountStartsAgain) {
  struct Case {
    const char* name;
    std::uint32_t failure, check;
    char eleventh;
  };
  static const Case kCases[] = {
      {"4999 ms", 10000, 14999, 'n'},
      {"exactly 5000 ms", 10000, 15000, 'n'},
      {"5001 ms", 10000, 15001, 'y'},
      {"across the wrap, 5376 ms", 0xFFFFF000u, 0x00000500u, 'y'},
      {"across the wrap, 5000 ms", 0xFFFFF000u, 0x00000388u, 'n'},
      {"a clock that went back", 10000, 9000, 'y'},  // unsigned: far in the future
  };
  for (const Case& c : kCases) {
    SetUp();
    failAt(c.failure);
    EXPECT_EQ(answers(11, c.check), std::string("nnnnnnnnnn") + c.eleventh) << c.name;
  }
}

TEST_F(LogGate, RefusedLookStartsTenMoreRefusals) {
  failAt(50000);
  EXPECT_EQ(answers(11, 55000), "nnnnnnnnnnn");
  // Now past 5000 ms, but the count started again at the last look.
  unsigned reads = 0;
  EXPECT_EQ(answers(10, 56000, &reads), "nnnnnnnnnn");
  EXPECT_EQ(reads, 0u);
  EXPECT_EQ(answers(1, 56000), "y");
}

TEST_F(LogGate, FailureRightAfterReopeningClosesWithTheNewTime) {
  failAt(1000);
  EXPECT_EQ(answers(11, 7000), "nnnnnnnnnny");
  failAt(7000);
  // Measured from the new failure: 12000 is exactly 5000 ms later.
  EXPECT_EQ(answers(11, 12000), "nnnnnnnnnnn");
  EXPECT_EQ(answers(11, 12001), "nnnnnnnnnny");
}

TEST_F(LogGate, SuccessfulDeliveryKeepsTheGateOpen) {
  noteLogDelivery(true);
  EXPECT_EQ(answers(3, 0), "yyy");
  failAt(100);
  noteLogDelivery(true);
  EXPECT_EQ(answers(3, 100), "yyy");
}

}  // namespace
}  // namespace nox
