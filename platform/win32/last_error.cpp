// last_error.cpp (Windows) - the thread's last error as the system keeps it.
#include "platform/backend.h"

#include <windows.h>

namespace nox::platform::backend {

std::uint32_t lastErrorCode() { return GetLastError(); }

}  // namespace nox::platform::backend
