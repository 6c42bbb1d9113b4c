// failing_new.cpp - see failing_new.h.
#include "support/failing_new/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised: allocations made before any static constructor ran
// find it null.
std::atomic<nox::testing::AllocationVerdict> g_verdict{nullptr};

void* allocateOrNull(std::size_t size) {
  const nox::testing::AllocationVerdict verdict = g_verdict.load(std::memory_order_acquire);
  if (verdict != nullptr && verdict(size)) {
    return nullptr;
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

namespace nox::testing {

void setAllocationVerdict(AllocationVerdict verdict) {
  g_verdict.store(verdict, std::memory_order_release);
}

}  // namespace nox::testing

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
