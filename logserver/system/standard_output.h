// standard_output.h - a server's standard output as a stream of bytes, so
// that it writes the same bytes on both targets: UTF-8 lines ending in LF,
// where the Windows C runtime would write CR LF for each LF.
#ifndef NOX_LOGSERVER_SYSTEM_STANDARD_OUTPUT_H
#define NOX_LOGSERVER_SYSTEM_STANDARD_OUTPUT_H

#include <cstddef>

namespace nox::pipeserver {

// Before the first write to standard output.
void makeStandardOutputBinary();

// Writes all `size` bytes to standard output (the descriptor or handle, no
// C runtime buffer between), waiting as long as it takes. False when the
// stream failed (closed, say).
bool writeStandardOutput(const char* bytes, std::size_t size);

}  // namespace nox::pipeserver

#endif  // NOX_LOGSERVER_SYSTEM_STANDARD_OUTPUT_H
