// test_registry.cpp (Windows) - registry writes for tests, in the real
// registry (Wine's under the test runner).
#include <windows.h>

#include <string>

#include "platform/testing/test_platform.h"

namespace nox::testing {

namespace {

// The shared path of the three setters. RegCreateKeyExA opens an existing key or creates it along
// with missing parents, so tests needn't prepare the key first.
bool setValue(const std::string& keyPath, const std::string& valueName, DWORD type,
              const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The status is kept so that the key is closed on failure too.
  const LONG status =
      RegSetValueExA(key, valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace

bool setRegistryString(const std::string& keyPath, const std::string& valueName,
                       const std::string& text) {
  // The size of a REG_SZ value includes its terminator: "abc" is stored as 4 bytes.
  return setValue(keyPath, valueName, REG_SZ, text.c_str(), static_cast<DWORD>(text.size()) + 1);
}

bool setRegistryDword(const std::string& keyPath, const std::string& valueName,
                      std::uint32_t value) {
  const DWORD stored = value;
  return setValue(keyPath, valueName, REG_DWORD, &stored, sizeof stored);
}

bool setRegistryRaw(const std::string& keyPath, const std::string& valueName, std::uint32_t type,
                    const std::string& bytes) {
  // Stores exactly the bytes given, with no terminator added even for a string type.
  return setValue(keyPath, valueName, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

bool deleteRegistryValue(const std::string& keyPath, const std::string& valueName) {
  HKEY key = nullptr;
  // Opens rather than creates, so a missing key gives false and isn't left behind. A missing value
  // also gives false, unlike a missing key in deleteRegistryKey.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  const LONG status = RegDeleteValueA(key, valueName.c_str());
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool deleteRegistryKey(const std::string& keyPath) {
  const LONG status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, keyPath.c_str());
  if (status == ERROR_FILE_NOT_FOUND) {
    return true;
  }
  if (status != ERROR_SUCCESS) {
    return false;
  }
  // RegDeleteTree empties the key; the key itself goes separately.
  const LONG removed = RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str());
  // A key that is already gone by now is the wanted outcome, so it counts as success.
  return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

}  // namespace nox::testing
