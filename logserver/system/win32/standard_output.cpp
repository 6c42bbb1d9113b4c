// standard_output.cpp (Windows) - standard output out of the C runtime's
// text mode.
#include "logserver/system/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace nox::pipeserver {

void makeStandardOutputBinary() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace nox::pipeserver
