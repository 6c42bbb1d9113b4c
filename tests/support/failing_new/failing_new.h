// failing_new.h - the one replacement of the global operator new, for the
// test programs that fail allocations on purpose. It is the object library
// nox_failing_new (nox_add_gtest's REPLACES_NEW, which also gives the runs
// the CTest label replaces_new: ThreadSanitizer's runtime defines operator
// new itself, so those programs are not built there).
//
// Every replaceable form (plain, array, nothrow) asks the program's verdict
// first: when it says fail, the plain forms throw std::bad_alloc and the
// nothrow forms return null. Blocks come from malloc and go back to free.
#ifndef NOX_TESTS_SUPPORT_FAILING_NEW_H
#define NOX_TESTS_SUPPORT_FAILING_NEW_H

#include <cstddef>

namespace nox::testing {

// Whether the allocation of `size` bytes now asked for on the calling thread
// fails. Called for every allocation through operator new, so it must not
// allocate itself.
using AllocationVerdict = bool (*)(std::size_t size);

// Puts `verdict` in place for the whole process (null: nothing fails, as at
// the start).
void setAllocationVerdict(AllocationVerdict verdict);

}  // namespace nox::testing

#endif  // NOX_TESTS_SUPPORT_FAILING_NEW_H
