// standard_output.cpp (POSIX) - standard output is bytes already.
#include "logserver/system/standard_output.h"

namespace nox::pipeserver {

void makeStandardOutputBinary() {}

}  // namespace nox::pipeserver
