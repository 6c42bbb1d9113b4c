// library_calls.h - counts the loads and frees of one library that code in
// this test program makes through the system's loader (dlopen and dlclose,
// LoadLibraryExA and FreeLibrary), so that a test can check that each load
// of a library that stays resident is still matched by a free.
#ifndef NOX_TESTS_WEBFETCH_LIBRARY_CALLS_H
#define NOX_TESTS_WEBFETCH_LIBRARY_CALLS_H

namespace nox::testing {

struct LibraryCalls {
  int loads = 0;  // loads that gave a handle of the library
  int frees = 0;  // frees of such a handle
};

// Starts counting afresh, for the library whose path ends in `fileName`
// (compared without regard to case). One library at a time.
void countLibraryCalls(const char* fileName);

LibraryCalls libraryCalls();

}  // namespace nox::testing

#endif  // NOX_TESTS_WEBFETCH_LIBRARY_CALLS_H
