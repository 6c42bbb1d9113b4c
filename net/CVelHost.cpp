// CVelHost.cpp - the host holder: its text by the rules of host_text.h, and
// resolving it into adapter records.
#include "net/CVelHost.h"

#include <cstddef>
#include <cstring>

#include "net/host_text.h"
#include "platform/resolver.h"

namespace nox {

namespace {

// The entry's address (ai_addrlen bytes, at most the storage's 128) at the
// start of an otherwise zero storage.
CVelSockAddrStorage storageOf(const addrinfo& entry) {
  CVelSockAddrStorage storage;
  std::size_t length = static_cast<std::size_t>(entry.ai_addrlen);
  if (length > sizeof(sockaddr_storage)) {
    length = sizeof(sockaddr_storage);
  }
  if (entry.ai_addr != nullptr && length > 0) {
    std::memcpy(&storage.storage(), entry.ai_addr, length);
  }
  return storage;
}

}  // namespace

CVelHost::CVelHost(const std::string& text) : hostText(normaliseHostText(text)) {}

CVelHost::~CVelHost() = default;

std::int32_t CVelHost::resolve() {
  adapters.clear();
  // The lookup owns the platform's result list and releases it on every way
  // out, an allocation failure below included. `adapters` changes only in the
  // final push_back, which leaves it empty when it throws.
  const platform::HostLookup lookup(hostText.c_str());
  if (lookup.first() == nullptr) {
    return 0;
  }
  CNetAdapter adapter;
  CNetAddress working;
  // Every entry as it comes: no filter by family or socket type, no merging
  // of equal addresses, no sorting.
  for (const addrinfo* entry = lookup.first(); entry != nullptr; entry = entry->ai_next) {
    static_cast<CVelSockAddrStorage&>(working) = storageOf(*entry);
    adapter.addressList2.push_back(working);
  }
  adapters.push_back(adapter);
  return 0;
}

std::string CVelHost::getUrlHost() const { return urlHostForm(hostText); }

}  // namespace nox
