// last_error.cpp - the front of last_error.h, through the call table.
#include "platform/last_error.h"

#include "platform/system_calls.h"

namespace nox::platform {

std::uint32_t lastErrorCode() { return systemCalls.lastErrorCode(); }

}  // namespace nox::platform
