// registry_value.cpp - value checks shared by the registry backends.
#include "platform/registry_value.h"

#include <cstring>

namespace nox::platform::detail {

namespace {

bool refuse(char* buffer, std::uint32_t size) {
  if (buffer != nullptr && size > 0) {
    buffer[0] = '\0';
  }
  return false;
}

}  // namespace

bool acceptRegistryString(std::uint32_t type, char* buffer, std::uint32_t stored,
                          std::uint32_t size) {
  if (type != kRegSz && type != kRegExpandSz) {
    return refuse(buffer, size);
  }
  if (buffer == nullptr || size == 0 || stored > size) {
    return refuse(buffer, size);
  }
  // Stored with its terminator: taken as it is.
  if (stored > 0 && buffer[stored - 1] == '\0') {
    return true;
  }
  // Stored without one: terminated here when the buffer has the room.
  if (stored < size) {
    buffer[stored] = '\0';
    return true;
  }
  return refuse(buffer, size);
}

bool registryStringFromRaw(const RegistryRawValue& raw, char* buffer, std::uint32_t size) {
  if (buffer == nullptr || raw.size > size || (raw.data == nullptr && raw.size > 0)) {
    return refuse(buffer, size);
  }
  if (raw.size > 0) {
    std::memcpy(buffer, raw.data, raw.size);
  }
  return acceptRegistryString(raw.type, buffer, raw.size, size);
}

bool registryDwordFromRaw(const RegistryRawValue& raw, std::uint32_t& value) {
  if (raw.size > sizeof value || (raw.data == nullptr && raw.size > 0)) {
    return false;
  }
  // The stored bytes cover the low end of the little-endian integer.
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  if (raw.size > 0) {
    std::memcpy(bytes, raw.data, raw.size);
  }
  std::memcpy(&value, bytes, sizeof value);
  return true;
}

}  // namespace nox::platform::detail
