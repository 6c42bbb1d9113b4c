// heap_count.h - the number of heap allocations the process has made, for
// the benchmarks' allocations per insertion. The count comes from the global
// operator new of heap_count.cpp, which replaces the standard one in any
// program that links it.
#ifndef NOX_BENCH_HEAP_COUNT_H
#define NOX_BENCH_HEAP_COUNT_H

#include <cstddef>

namespace nox::bench {

std::size_t heapAllocations();

}  // namespace nox::bench

#endif  // NOX_BENCH_HEAP_COUNT_H
