// library_probe.h - asks the system whether a library is loaded in this
// process, for tests that check that a library was unloaded again. Built into
// nox_test_support only.
#ifndef NOX_PLATFORM_TESTING_LIBRARY_PROBE_H
#define NOX_PLATFORM_TESTING_LIBRARY_PROBE_H

#include <string>

namespace nox::testing {

// True while the library at `path` (library path form) is loaded in this
// process, by anyone; the question itself loads nothing.
bool isLibraryLoaded(const std::string& path);

}  // namespace nox::testing

#endif  // NOX_PLATFORM_TESTING_LIBRARY_PROBE_H
