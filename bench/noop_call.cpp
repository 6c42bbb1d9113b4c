// noop_call.cpp - see noop_call.h. A file of its own, so that nothing of the
// benchmark inlines the function.
#include "noop_call.h"

namespace nox::bench {

namespace {

void noopLog(int, const char*, int, const char*, ...) {}

}  // namespace

LogCall volatile noopLogCall = noopLog;

}  // namespace nox::bench
