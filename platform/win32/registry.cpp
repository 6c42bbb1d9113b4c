// registry.cpp (Windows) - reads values under HKEY_LOCAL_MACHINE with query
// access only; nothing here ever writes the registry.
#include "platform/backend.h"

#include <windows.h>

namespace nox::platform::backend {

bool queryRegistryValue(const char* keyPath, const char* valueName, void* data, std::uint32_t& size,
                        std::uint32_t& type) {
  // The registry functions return their status and leave the thread's last
  // error alone: a failure's status becomes the last error here.
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key);
  if (opened != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(opened));
    return false;
  }
  DWORD storedType = 0;
  DWORD stored = size;
  const LONG status =
      RegQueryValueExA(key, valueName, nullptr, &storedType, static_cast<BYTE*>(data), &stored);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return false;
  }
  size = stored;
  type = storedType;
  return true;
}

}  // namespace nox::platform::backend
