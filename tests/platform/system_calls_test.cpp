// The platform's call table and the tests' hold on it: the fronts reach the
// system through the table, a replaced entry lasts for its scope, and the
// fault plan fails exactly the calls it names, on the arming thread only.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "platform/testing/test_platform.h"
#include "support/system_call_faults.h"

namespace {

using nox::platform::SystemCalls;
using nox::testing::FaultMode;
using nox::testing::FaultPoints;
using nox::testing::ScopedSystemCall;
using nox::testing::SystemCallFaults;

// Exercises the call table from both sides: a single entry swapped by ScopedSystemCall, and the
// wrappers that a SystemCallFaults object puts in for its lifetime. A test creates that object,
// arms a plan through FaultPoints, makes its calls, and disarms before it checks anything, so
// results are kept in locals until then. The object and the plan are separate state, and calls are
// counted or failed only while both are in place. Each test works in a new folder that is removed
// afterwards.
class SystemCallTable : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = nox::testing::makeTestFolder("system-calls");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    // A plan is not tied to a SystemCallFaults object, so it could outlast one; clearing it here
    // keeps it from reaching the next test.
    FaultPoints::disarm();
    nox::testing::removeFolderTree(folder_);
  }
  std::string sub(int i) const { return folder_ + "\\f" + std::to_string(i); }

  std::string folder_;
};

TEST_F(SystemCallTable, ReplacedEntryLastsForItsScope) {
  {
    ScopedSystemCall<&SystemCalls::createFolder> refuse([](const char*) { return false; });
    EXPECT_FALSE(nox::platform::createFolder(sub(1).c_str()));
  }
  EXPECT_TRUE(nox::platform::createFolder(sub(1).c_str()));
}

TEST_F(SystemCallTable, NthModeFailsThatCallOnlyAndCountsTheRest) {
  const SystemCallFaults faults;
  FaultPoints::arm(FaultMode::nth, 2);
  const bool first = nox::platform::createFolder(sub(1).c_str());
  const bool second = nox::platform::createFolder(sub(2).c_str());
  const bool third = nox::platform::createFolder(sub(3).c_str());
  // The fourth call that can fail. The release and the tick count add to calls() but not to
  // failableCalls(), hence 6 against 4 below.
  void* block = nox::platform::heapAllocate(8);
  nox::platform::heapRelease(block);
  (void)nox::platform::tickCount();  // counted, never a fault point
  FaultPoints::disarm();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_TRUE(third);
  EXPECT_NE(block, nullptr);
  // The failed call counts as passed too: three createFolder calls and one heapAllocate make 4.
  EXPECT_EQ(FaultPoints::passed(), 4u);
  EXPECT_EQ(FaultPoints::failedCount(), 1u);
  EXPECT_EQ(SystemCallFaults::calls(), 6u);
  EXPECT_EQ(SystemCallFaults::failableCalls(), 4u);
  EXPECT_EQ(SystemCallFaults::summary(true), "createFolder=1");
  EXPECT_FALSE(nox::platform::fileExists((sub(2) + "\\x").c_str()));
}

TEST_F(SystemCallTable, FromNthModeFailsEveryLaterCallWithTheSystemsOutputs) {
  const SystemCallFaults faults;
  // Both buffers start with text, so an empty string afterwards proves that the failed call wrote
  // to them.
  char path[nox::platform::kMaxPath] = "untouched";
  char exe[nox::platform::kMaxPath] = "untouched";
  FaultPoints::arm(FaultMode::fromNth, 2);
  const bool made = nox::platform::createFolder(sub(1).c_str());
  const bool created = nox::platform::createTempFile(sub(1).c_str(), "htp", path);
  nox::platform::executablePath(exe, sizeof exe);
  void* block = nox::platform::heapAllocate(8);
  FaultPoints::disarm();
  EXPECT_TRUE(made);
  EXPECT_FALSE(created);
  EXPECT_STREQ(path, "");
  EXPECT_STREQ(exe, "");
  EXPECT_EQ(block, nullptr);
  // Calls 2, 3 and 4 fail: the temporary file, the executable path and the allocation.
  EXPECT_EQ(FaultPoints::failedCount(), 3u);
  EXPECT_TRUE(nox::testing::listFolder(sub(1)).empty());
}

TEST_F(SystemCallTable, OtherThreadsAreNeitherCountedNorFailed) {
  const SystemCallFaults faults;
  // With a start of 1, the very first counted call would fail, so success on the other thread
  // shows it was not counted.
  FaultPoints::arm(FaultMode::fromNth, 1);
  bool elsewhere = false;
  std::thread other([&] { elsewhere = nox::platform::createFolder(sub(1).c_str()); });
  other.join();
  FaultPoints::disarm();
  EXPECT_TRUE(elsewhere);
  EXPECT_EQ(FaultPoints::passed(), 0u);
}

TEST_F(SystemCallTable, WrappersGoAwayWithTheirScope) {
  {
    const SystemCallFaults faults;
    FaultPoints::arm(FaultMode::fromNth, 1);
    FaultPoints::disarm();
  }
  // Armed again with no wrappers in place: the call goes straight to the system, so nothing is
  // counted or failed.
  FaultPoints::arm(FaultMode::fromNth, 1);
  const bool made = nox::platform::createFolder(sub(1).c_str());
  FaultPoints::disarm();
  EXPECT_TRUE(made);
  EXPECT_EQ(FaultPoints::passed(), 0u);
}

}  // namespace
