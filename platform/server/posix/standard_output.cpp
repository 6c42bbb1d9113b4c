// standard_output.cpp (POSIX) - standard output is bytes already.
#include "platform/server/standard_output.h"

namespace nox::pipeserver {

void makeStandardOutputBinary() {}

}  // namespace nox::pipeserver
