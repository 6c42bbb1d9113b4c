// example_platform.h - the two things the example needs from the system.
#ifndef NOX_EXAMPLES_EXAMPLE_PLATFORM_H
#define NOX_EXAMPLES_EXAMPLE_PLATFORM_H

#include <string>

namespace example {

// The folder of the running program, with a trailing separator; empty when
// it cannot be found.
std::string programFolder();

// Puts standard output into binary mode where the C runtime would otherwise
// turn "\n" into "\r\n".
void useBinaryOutput();

}  // namespace example

#endif  // NOX_EXAMPLES_EXAMPLE_PLATFORM_H
