// registry.cpp (Windows) - reads values under HKEY_LOCAL_MACHINE with query
// access only; nothing here ever writes the registry.
#include "platform/registry.h"

#include <windows.h>

#include <cstring>

#include "platform/registry_value.h"
#include "platform/seams.h"

namespace nox::platform {

namespace {

// Opens `keyPath` for queries; null when it cannot be opened.
HKEY openForQuery(const char* keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

}  // namespace

bool readRegistryString(const char* keyPath, const char* valueName, char* buffer,
                        std::uint32_t size) {
  if (buffer != nullptr && size > 0) {
    buffer[0] = '\0';
  }
  if (auto fake = seams().registryQuery) {
    RegistryRawValue raw{};
    if (!fake(keyPath, valueName, raw)) {
      return false;
    }
    return detail::registryStringFromRaw(raw, buffer, size);
  }
  if (buffer == nullptr || size == 0) {
    return false;
  }

  HKEY key = openForQuery(keyPath);
  if (key == nullptr) {
    return false;
  }
  DWORD type = 0;
  DWORD stored = size;
  const LONG status =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &stored);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    buffer[0] = '\0';
    return false;
  }
  return detail::acceptRegistryString(type, buffer, stored, size);
}

bool readRegistryDword(const char* keyPath, const char* valueName, std::uint32_t& value) {
  if (auto fake = seams().registryQuery) {
    RegistryRawValue raw{};
    if (!fake(keyPath, valueName, raw)) {
      return false;
    }
    return detail::registryDwordFromRaw(raw, value);
  }
  HKEY key = openForQuery(keyPath);
  if (key == nullptr) {
    return false;
  }
  // Read into a scratch copy: on failure the system may have written part of
  // the buffer, and the caller's value must stay as it was.
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  DWORD type = 0;
  DWORD stored = sizeof bytes;
  const LONG status = RegQueryValueExA(key, valueName, nullptr, &type, bytes, &stored);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    return false;
  }
  const RegistryRawValue raw{type, bytes, stored};
  return detail::registryDwordFromRaw(raw, value);
}

}  // namespace nox::platform
