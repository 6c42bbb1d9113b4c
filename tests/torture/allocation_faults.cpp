// allocation_faults.cpp - operator new as a fault point (see torture.h): the
// verdict of the one failing operator new (support/failing_new/) fails an
// allocation on the armed thread when the plan says so.
#include "support/failing_new/failing_new.h"
#include "torture/torture.h"

namespace {

bool failAtFaultPoint(std::size_t) {
  return nox::testing::FaultPoints::armedHere() && nox::testing::FaultPoints::failHere();
}

// In place before main: nothing is armed until a test arms it.
[[maybe_unused]] const bool kVerdictInPlace =
    (nox::testing::setAllocationVerdict(&failAtFaultPoint), true);

}  // namespace
