// CVelSockAddrStorage.h - the platform's sockaddr_storage as a value class:
// 128 bytes, the address family in the first 16-bit field, large enough for
// every family (IPv4 and IPv6 with their port, flow and scope fields).
#ifndef NOX_NET_CVELSOCKADDRSTORAGE_H
#define NOX_NET_CVELSOCKADDRSTORAGE_H

#include "platform/socket_types.h"

namespace nox {

// Adds no field to the storage and never interprets it: an address is put in
// by copying a platform socket address into the sockaddr_storage base, and
// copies take all 128 bytes as they stand.
class CVelSockAddrStorage : public sockaddr_storage {
 public:
  // All 128 bytes 0: family 0 (unspecified).
  CVelSockAddrStorage();
  CVelSockAddrStorage(const CVelSockAddrStorage& other);
  CVelSockAddrStorage& operator=(const CVelSockAddrStorage& other);
  virtual ~CVelSockAddrStorage();

  // The storage as the platform's type, for reading and writing its bytes.
  sockaddr_storage& storage() { return *this; }
  const sockaddr_storage& storage() const { return *this; }
};

}  // namespace nox

#endif  // NOX_NET_CVELSOCKADDRSTORAGE_H
