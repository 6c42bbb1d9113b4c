// heap.cpp - the library's own C heap (see heap.h). The same on every target:
// malloc and free of the C runtime that nox itself links.
#include "platform/heap.h"

#include <cstdlib>

#include "platform/seams.h"

namespace nox::platform {

void* heapAllocate(std::size_t size) {
  if (auto fake = seams().heapAllocate) {
    return fake(size);
  }
  return std::malloc(size);
}

void heapRelease(void* block) { std::free(block); }

}  // namespace nox::platform
