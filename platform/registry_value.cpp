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

}  // namespace nox::platform::detail
