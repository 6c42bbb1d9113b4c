// heap.h - the library's own C heap, for buffers handed to callers.
//
// A buffer that nox gives a caller goes back through nox's own release
// function, because the caller may use another C runtime with another heap.
#ifndef NOX_PLATFORM_HEAP_H
#define NOX_PLATFORM_HEAP_H

#include <cstddef>

namespace nox::platform {

// malloc of the library's C runtime; null when the memory cannot be had.
// Every C heap block of nox comes from here.
void* heapAllocate(std::size_t size);

// free of the library's C runtime; null is ignored.
void heapRelease(void* block);

}  // namespace nox::platform

#endif  // NOX_PLATFORM_HEAP_H
