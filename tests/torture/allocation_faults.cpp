// allocation_faults.cpp - operator new as a fault point (see torture.h). Every
// form of the replaceable operator new counts on the armed thread and fails
// (throwing, or null for the nothrow forms) when the plan says so.
#include <cstdlib>
#include <new>

#include "torture/torture.h"

namespace {

void* allocateOrNull(std::size_t size) {
  if (nox::testing::FaultPoints::armedHere()) {
    if (nox::testing::FaultPoints::failHere()) {
      return nullptr;
    }
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size) {
  if (void* block = allocateOrNull(size)) {
    return block;
  }
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}

// g++ takes free() inside a replacement operator delete for a mismatch with
// the operator new above, which does come from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
