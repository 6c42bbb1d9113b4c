// CVelHost.cpp - normalising host texts, their URL form, and resolving them
// into adapter records.
#include "net/CVelHost.h"

#include <cstddef>
#include <cstring>

#include "platform/resolver.h"

namespace nox {

namespace {

// Where the first "[", the first "]" and the first ":" of a host text stand
// (std::string::npos where one is missing).
struct HostMarks {
  std::string::size_type open;
  std::string::size_type close;
  std::string::size_type colon;

  explicit HostMarks(const std::string& text)
      : open(text.find('[')), close(text.find(']')), colon(text.find(':')) {}

  bool hasOpen() const { return open != std::string::npos; }
  bool hasClose() const { return close != std::string::npos; }
  bool hasColon() const { return colon != std::string::npos; }
};

// "[literal]:port" -> "literal". The count between the brackets is unsigned
// and substr cuts it at the end of the text, so a "]" that stands before the
// first "[" makes everything after the "[" the host ("a]b[c:d" -> "c:d").
std::string normaliseHostText(const std::string& text) {
  const HostMarks marks(text);
  if (marks.hasOpen() && marks.hasClose() && marks.hasColon()) {
    return text.substr(marks.open + 1, marks.close - marks.open - 1);
  }
  return text;
}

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

std::string CVelHost::getUrlHost() const {
  // Any ":" marks an IPv6 literal; only whether the brackets occur counts,
  // not where they stand.
  const HostMarks marks(hostText);
  if (marks.hasColon() && !(marks.hasOpen() && marks.hasClose())) {
    return "[" + hostText + "]";
  }
  return hostText;
}

}  // namespace nox
