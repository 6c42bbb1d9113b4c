// heap.cpp - the library's own C heap (see heap.h): the fronts through the
// call table, and the backend, malloc and free of the C runtime that nox
// itself links, the same on every target.
#include "platform/heap.h"

#include <cstdlib>

#include "platform/backend.h"
#include "platform/system_calls.h"

namespace nox::platform {

void* heapAllocate(std::size_t size) { return systemCalls.heapAllocate(size); }

void heapRelease(void* block) {
  if (block != nullptr) {
    systemCalls.heapRelease(block);
  }
}

namespace backend {

void* heapAllocate(std::size_t size) { return std::malloc(size); }

void heapRelease(void* block) { std::free(block); }

}  // namespace backend
}  // namespace nox::platform
