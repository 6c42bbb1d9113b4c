// registry.cpp (Windows) - reads values under HKEY_LOCAL_MACHINE with query
// access only; nothing here ever writes the registry.
#include "platform/backend.h"

#include <windows.h>

namespace nox::platform::backend {

bool queryRegistryValue(const char* keyPath, const char* valueName, void* data, std::uint32_t& size,
                        std::uint32_t& type) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD storedType = 0;
  DWORD stored = size;
  const LONG status =
      RegQueryValueExA(key, valueName, nullptr, &storedType, static_cast<BYTE*>(data), &stored);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    return false;
  }
  size = stored;
  type = storedType;
  return true;
}

}  // namespace nox::platform::backend
