// net_reference.cpp - the platform's getaddrinfo called directly, the same
// call on every target, as the reference for the library's address records.
#include "platform/testing/net_reference.h"

#include "platform/socket_types.h"

namespace nox::testing {

DirectLookup lookUpDirectly(const std::string& host) {
  DirectLookup result;
  addrinfo hints{};
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), "", &hints, &list) != 0) {
    return result;
  }
  result.found = true;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    result.addresses.emplace_back(reinterpret_cast<const char*>(entry->ai_addr), entry->ai_addrlen);
  }
  freeaddrinfo(list);
  return result;
}

}  // namespace nox::testing
