// registry.cpp - the fronts of registry.h: the backend's raw query through
// the call table, then the checks of registry_value.h, so that a value read
// from the real registry, from the POSIX registry file or from a test's
// stand-in is judged the same way.
#include "platform/registry.h"

#include <cstring>

#include "platform/registry_value.h"
#include "platform/system_calls.h"

namespace nox::platform {

bool readRegistryString(const char* keyPath, const char* valueName, char* buffer,
                        std::uint32_t size) {
  if (buffer == nullptr || size == 0) {
    return false;
  }
  buffer[0] = '\0';
  std::uint32_t stored = size;
  std::uint32_t type = detail::kRegNone;
  if (!systemCalls.queryRegistryValue(keyPath, valueName, buffer, stored, type)) {
    buffer[0] = '\0';  // the system may have written part of it
    return false;
  }
  return detail::acceptRegistryString(type, buffer, stored, size);
}

bool readRegistryDword(const char* keyPath, const char* valueName, std::uint32_t& value) {
  // Read into a scratch copy: the stored bytes cover the low end of the
  // little-endian integer, the rest keep what `value` held, and on failure
  // `value` stays as it was whatever the system wrote.
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  std::uint32_t stored = sizeof bytes;
  std::uint32_t type = detail::kRegNone;
  if (!systemCalls.queryRegistryValue(keyPath, valueName, bytes, stored, type) ||
      stored > sizeof bytes) {
    return false;
  }
  std::memcpy(&value, bytes, sizeof value);
  return true;
}

}  // namespace nox::platform
