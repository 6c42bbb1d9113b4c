// CVelSockAddrStorage.cpp - the storage is copied byte for byte, padding
// included, so that nothing of an address (an IPv6 scope, say) is lost.
#include "net/CVelSockAddrStorage.h"

#include <cstring>

namespace nox {

CVelSockAddrStorage::CVelSockAddrStorage() : sockaddr_storage() {
  std::memset(&storage(), 0, sizeof(sockaddr_storage));
}

CVelSockAddrStorage::CVelSockAddrStorage(const CVelSockAddrStorage& other)
    : sockaddr_storage(other) {
  std::memcpy(&storage(), &other.storage(), sizeof(sockaddr_storage));
}

CVelSockAddrStorage& CVelSockAddrStorage::operator=(const CVelSockAddrStorage& other) {
  // memmove: a self-assignment copies the bytes onto themselves.
  std::memmove(&storage(), &other.storage(), sizeof(sockaddr_storage));
  return *this;
}

CVelSockAddrStorage::~CVelSockAddrStorage() = default;

}  // namespace nox
