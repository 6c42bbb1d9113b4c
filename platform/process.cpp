// process.cpp - the fronts of process.h, through the call table.
#include "platform/process.h"

#include "platform/system_calls.h"

namespace nox::platform {

void executablePath(char* out, unsigned size) { systemCalls.executablePath(out, size); }

std::uint32_t processId() { return systemCalls.processId(); }

std::uint32_t threadId() { return systemCalls.threadId(); }

std::uint32_t tickCount() { return systemCalls.tickCount(); }

std::int64_t calendarTime() { return systemCalls.calendarTime(); }

}  // namespace nox::platform
