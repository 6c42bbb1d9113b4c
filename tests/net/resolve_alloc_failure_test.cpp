// Host resolution when memory runs out part-way: every allocation that
// resolve makes is failed in turn. Each failure leaves the call as
// std::bad_alloc with an empty adapter list; the platform's result list and
// every record built so far are released (ASan's leak check and valgrind
// report anything left behind).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "net/CVelHost.h"
#include "platform/testing/net_reference.h"
#include "socket_layer.h"
#include "support/failing_new/failing_new.h"

namespace {

// Allocations still allowed before operator new throws; -1: no limit.
std::atomic<long> allocationsLeft{-1};

// Fails the allocation after `allowed` more have succeeded, for one scope.
class AllocationLimit {
 public:
  explicit AllocationLimit(long allowed) { allocationsLeft = allowed; }
  ~AllocationLimit() { allocationsLeft = -1; }
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;
};

// The failing operator new's verdict: the allocation after the allowed ones
// fails.
bool afterTheLimit(std::size_t) {
  long left = allocationsLeft.load();
  while (left >= 0) {
    if (left == 0) {
      return true;
    }
    if (allocationsLeft.compare_exchange_weak(left, left - 1)) {
      break;
    }
  }
  return false;
}
[[maybe_unused]] const bool kVerdictInPlace =
    (nox::testing::setAllocationVerdict(&afterTheLimit), true);

}  // namespace

namespace {

TEST(ResolveOutOfMemory, EveryFailedAllocationLeavesTheListEmpty) {
  // Several entries (127.0.0.1 comes back once per socket type on some
  // platforms; ::1 and localhost too), so that the address list grows more
  // than once and each growth step fails once.
  for (const char* text : {"127.0.0.1", "::1", "localhost"}) {
    SCOPED_TRACE(text);
    const std::size_t entries = nox::testing::lookUpDirectly(text).addresses.size();
    ASSERT_GT(entries, 0u);

    nox::CVelHost host{std::string(text)};
    long failures = 0;
    for (long allowed = 0;; ++allowed) {
      ASSERT_LT(allowed, 1000) << "resolve never got through";
      host.resolve();  // full list from the last round, to be thrown away
      ASSERT_EQ(host.getAdapters().size(), 1u);
      bool threw = false;
      {
        const AllocationLimit limit(allowed);
        try {
          host.resolve();
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      if (!threw) {
        break;
      }
      ++failures;
      EXPECT_TRUE(host.getAdapters().empty()) << "after allocation " << allowed;
    }
    // The working record copy, the list's growth and the adapter's copy
    // into the holder: at least one failure per address plus the adapter.
    EXPECT_GE(failures, static_cast<long>(entries) + 1);
    ASSERT_EQ(host.getAdapters().size(), 1u);
    EXPECT_EQ(host.getAdapters()[0].addressList2.size(), entries);
  }
}

}  // namespace
