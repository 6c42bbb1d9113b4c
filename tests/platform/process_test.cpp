// Process facts and clocks, checked against the C++ library's own view
// where it has one, and the seams that tests use to drive the clocks and the
// heap.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "platform/heap.h"
#include "platform/process.h"
#include "platform/testing/test_platform.h"
#include "support/system_call_faults.h"

namespace {

using namespace nox::platform;
using nox::testing::ScopedSystemCall;

std::string backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

TEST(ProcessTest, ExecutablePathNamesThisProgramWithBackslashes) {
  char path[4096];
  executablePath(path, sizeof path);
  const std::string folder = backslashed(nox::testing::programFolder());
  const std::string full = path;
  ASSERT_EQ(full.compare(0, folder.size() + 1, folder + "\\"), 0) << full;
  EXPECT_EQ(full.find('/'), std::string::npos);
  const std::string name = full.substr(folder.size() + 1);
  EXPECT_TRUE(name == "platform_process" || name == "platform_process.exe") << name;
}

TEST(ProcessTest, ExecutablePathIsCutToFitAndTerminated) {
  char full[4096];
  executablePath(full, sizeof full);
  char cut[8];
  std::memset(cut, 'X', sizeof cut);
  executablePath(cut, 6);
  EXPECT_EQ(std::string(cut), std::string(full, 5));
  EXPECT_EQ(cut[6], 'X');
  char one[2] = {'X', 'X'};
  executablePath(one, 1);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(one[1], 'X');
}

TEST(ProcessTest, IdentifiersAreStablePerProcessAndPerThread) {
  const std::uint32_t process = processId();
  const std::uint32_t thread = threadId();
  EXPECT_NE(process, 0u);
  EXPECT_NE(thread, 0u);
  EXPECT_EQ(threadId(), thread);
  std::uint32_t otherProcess = 0;
  std::uint32_t otherThread = 0;
  std::thread([&] {
    otherProcess = processId();
    otherThread = threadId();
  }).join();
  EXPECT_EQ(otherProcess, process);
  EXPECT_NE(otherThread, thread);
  EXPECT_NE(otherThread, 0u);
}

#if !defined(_WIN32)
// The ids are asked of the system once per process and thread. A forked
// child is a new process whose one thread is new too: it sees its own ids,
// not the parent's that were looked up before the fork.
TEST(ProcessTest, AForkedChildSeesItsOwnIds) {
  const std::uint32_t parent = processId();
  EXPECT_NE(threadId(), 0u);
  // The child's one thread has the id of its process.
  for (std::uint32_t (*probe)() : {&processId, &threadId}) {
    std::uint32_t seen = 0;
    std::uint32_t child = 0;
    ASSERT_TRUE(nox::testing::callInForkedChild(probe, seen, child));
    EXPECT_NE(child, parent);
    EXPECT_EQ(seen, child);
  }
  EXPECT_EQ(processId(), parent);
}
#endif

TEST(ProcessTest, ClocksFollowRealTime) {
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::uint32_t start = tickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::uint32_t elapsed = tickCount() - start;
  const std::int64_t now = calendarTime();
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  // The sleep lasts at least 50 ms; the tick count may step in ~16 ms units.
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 60000u);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

std::uint32_t fakeTicks() { return 0xFFFFFFF0u; }
std::int64_t fakeTime() { return 2147483648LL; }  // 2038-01-19 03:14:08 UTC
void* noMemory(std::size_t) { return nullptr; }

TEST(ProcessTest, SeamsReplaceClocksAndHeapUntilReset) {
  {
    ScopedSystemCall<&SystemCalls::tickCount> ticks(&fakeTicks);
    ScopedSystemCall<&SystemCalls::calendarTime> time(&fakeTime);
    ScopedSystemCall<&SystemCalls::heapAllocate> heap(&noMemory);
    EXPECT_EQ(tickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(calendarTime(), 2147483648LL);
    EXPECT_EQ(heapAllocate(16), nullptr);
  }
  EXPECT_NE(calendarTime(), 2147483648LL);
  void* block = heapAllocate(16);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0, 16);
  heapRelease(block);
  heapRelease(nullptr);
}

}  // namespace
