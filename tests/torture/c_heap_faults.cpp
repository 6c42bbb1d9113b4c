// c_heap_faults.cpp - the C heap as a fault point (see torture.h): malloc,
// calloc and realloc of the whole process go through these, which count on
// the armed thread and fail (null, as the C library fails) when the plan says
// so. operator new allocates through malloc, so it fails with them. For
// programs without sanitizers or valgrind, which own the heap themselves.
#include <cstddef>

#include "torture/torture.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

bool failThisOne() {
  if (!nox::testing::FaultPoints::armedHere()) {
    return false;
  }
  return nox::testing::FaultPoints::failHere();
}

}  // namespace

extern "C" void* malloc(std::size_t size) { return failThisOne() ? nullptr : __libc_malloc(size); }

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return failThisOne() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) {
  return failThisOne() ? nullptr : __libc_realloc(block, size);
}
