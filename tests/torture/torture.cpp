// torture.cpp - see torture.h.
#include "torture/torture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>

#include "platform/testing/test_platform.h"

namespace nox::testing {

namespace {

// The plan of the run in progress, armed by FaultScope.
FaultMode g_mode = FaultMode::count;
// Unlike g_mode, this is not reset when a run ends, so check() can still ask which mode the run
// had.
FaultMode g_lastMode = FaultMode::count;
unsigned long g_n = 0;

// The plan travels through globals because run() takes no arguments: the FaultScope that run()
// opens reads g_mode and g_n. Only std::bad_alloc is turned into an ending; another exception
// passes through.
Ending runOnce(const std::function<Ending()>& run, FaultMode mode, unsigned long n) {
  g_mode = mode;
  g_lastMode = mode;
  g_n = n;
  Ending ending = Ending::success;
  try {
    ending = run();
  } catch (const std::bad_alloc&) {
    ending = Ending::badAlloc;
  }
  FaultPoints::disarm();
  g_mode = FaultMode::count;
  return ending;
}

// The descriptors open in the process (POSIX; 0 elsewhere).
std::size_t openDescriptors() {
#if defined(_WIN32)
  return 0;
#else
  return listFolder("/proc/self/fd").size();
#endif
}

void add(Tally& tally, Ending ending) {
  ++tally.runs;
  switch (ending) {
    case Ending::success:
      ++tally.success;
      break;
    case Ending::code:
      ++tally.code;
      break;
    case Ending::badAlloc:
      ++tally.badAlloc;
      break;
  }
}

std::string describe(const Tally& tally) {
  char text[160];
  // The fixed text takes 45 characters and four 20-digit counts 80, so the line fits in 160.
  std::snprintf(text, sizeof text, "%lu runs: %lu success, %lu documented code, %lu bad_alloc",
                tally.runs, tally.success, tally.code, tally.badAlloc);
  return text;
}

}  // namespace

FaultScope::FaultScope() { FaultPoints::arm(g_mode, g_n); }

FaultScope::~FaultScope() { FaultPoints::disarm(); }

TortureSize torture(const std::string& name, const std::function<Ending()>& run,
                    const std::function<void(Ending)>& check, bool otherThreads) {
  const SystemCallFaults faults;
  TortureSize size;
  const Ending warm = runOnce(run, FaultMode::count, 0);
  check(warm);
  EXPECT_EQ(warm, Ending::success) << name << ": the run fails without faults";
  // Taken after the warm-up, so a descriptor which that first run opens for good belongs to the
  // baseline.
  const std::size_t descriptors = openDescriptors();

  const Ending counted = runOnce(run, FaultMode::count, 0);
  // Read before check(), so that nothing check() does can enter the figures.
  size.points = FaultPoints::passed();
  size.allocations = size.points - SystemCallFaults::failableCalls();
  size.tableCalls = SystemCallFaults::calls();
  size.calls = SystemCallFaults::summary();
  check(counted);
  EXPECT_EQ(counted, Ending::success) << name;

  // With 3 points, nth fails 1, 2 and 3 alone, then fromNth fails from 1, from 2 and from 3 on: 6
  // runs after the two without faults.
  for (FaultMode mode : {FaultMode::nth, FaultMode::fromNth}) {
    Tally& tally = mode == FaultMode::nth ? size.nth : size.fromNth;
    for (unsigned long n = 1; n <= size.points; ++n) {
      const Ending ending = runOnce(run, mode, n);
      // Built after the run, when faults are disarmed, so its own allocations cannot fail and the
      // summary can name what failed.
      SCOPED_TRACE(name + (mode == FaultMode::nth ? ": point " : ": from point ") +
                   std::to_string(n) + " failed (" + SystemCallFaults::summary(true) + ")");
      check(ending);
      add(tally, ending);
      // A leak would shift the count for every later run, so the first one ends the torture, with
      // the tallies incomplete and no summary printed.
      if (!otherThreads && openDescriptors() != descriptors) {
        ADD_FAILURE() << "a file descriptor left open";
        return size;
      }
      // An ASSERT in check() returns only from check(); without this test the remaining runs would
      // go on.
      if (::testing::Test::HasFatalFailure()) {
        return size;
      }
    }
  }
  std::printf(
      "[torture] %s: %lu points (%lu allocations, %lu table calls: %s)\n"
      "[torture] %s: N-th fails: %s\n[torture] %s: from N-th on: %s\n",
      name.c_str(), size.points, size.allocations, size.tableCalls, size.calls.c_str(),
      name.c_str(), describe(size.nth).c_str(), name.c_str(), describe(size.fromNth).c_str());
  std::fflush(stdout);
  return size;
}

FaultMode lastRunMode() { return g_lastMode; }

unsigned long failedInLastRun(const std::string& entry) {
  return SystemCallFaults::failedCalls(entry);
}

}  // namespace nox::testing
