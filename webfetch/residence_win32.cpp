// residence_win32.cpp - webfetch.dll pins itself on its first call.
#include <windows.h>

#include "residence.h"

namespace webfetch {
namespace {

bool pinThisLibrary() noexcept {
  HMODULE self = nullptr;
  // Any address inside this library names it; a pinned module stays until
  // the process ends, whatever FreeLibrary calls follow.
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&pinThisLibrary), &self) != FALSE;
}

}  // namespace

void stayResident() noexcept {
  // Once per process; a pin that fails only leaves the library to be
  // loaded again by the next call.
  static const bool pinned = pinThisLibrary();
  (void)pinned;
}

}  // namespace webfetch
