// Code page conversions on a thread of its own while the C heap has nothing
// left. A conversion may then fail, but it must not end the process: glibc
// ends it ("failed to register TLS destructor") when the memory to register a
// thread-exit destructor cannot be had, so nothing on this path may need one.
//
// This program puts its own malloc and calloc in front of the C library's
// (POSIX, without the sanitizers, which own the heap themselves); they fail
// on the armed thread only.
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

#include "platform/code_page.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);

namespace {
// A plain flag of the executable's own thread storage: reading it allocates
// nothing.
thread_local bool t_noMemory = false;
}  // namespace

extern "C" void* malloc(std::size_t size) { return t_noMemory ? nullptr : __libc_malloc(size); }

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return t_noMemory ? nullptr : __libc_calloc(count, size);
}

namespace {

using nox::WideChar;

TEST(CodePageWithoutMemory, ConversionOnAFreshThreadFailsAtWorst) {
  int toWide = -1;
  int toNarrow = -1;
  std::thread worker([&] {
    WideChar wide[16];
    char narrow[16];
    const WideChar text[] = {'a', 'b', 0xE9, 0};
    t_noMemory = true;
    toWide = nox::platform::multiByteToWide(nox::platform::kAnsiCodePage, "ab\xE9", -1, wide, 16);
    toNarrow = nox::platform::wideToMultiByte(nox::platform::kAnsiCodePage, text, -1, narrow, 16);
    t_noMemory = false;
  });
  worker.join();
  // 0: no converter could be had; 4: converted all the same.
  EXPECT_TRUE(toWide == 0 || toWide == 4) << toWide;
  EXPECT_TRUE(toNarrow == 0 || toNarrow == 4) << toNarrow;
}

}  // namespace
