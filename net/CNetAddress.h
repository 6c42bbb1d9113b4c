// CNetAddress.h - one address of an adapter record: the address itself in
// the sockaddr_storage base, as the platform's lookup delivered it, and
// further fields that this library only carries (it never sets or reads them
// beyond their defaults).
#ifndef NOX_NET_CNETADDRESS_H
#define NOX_NET_CNETADDRESS_H

#include <cstdint>

#include "net/CVelSockAddrStorage.h"

namespace nox {

class CNetAddress : public CVelSockAddrStorage {
 public:
  // Both storages and every byte field 0, heapArray null, separator ":".
  CNetAddress();
  // Equal to `other` field by field, except that the copy never shares
  // other's heapArray: it starts without one.
  CNetAddress(const CNetAddress& other);
  // Takes every field of `other` in declaration order. heapArray is the one
  // exception: this record releases its own array and holds none afterwards,
  // since an array has one owner. Assigning a record to itself changes nothing.
  CNetAddress& operator=(const CNetAddress& other);
  // Releases heapArray (array delete) when set.
  ~CNetAddress() override;

  std::uint8_t bytes18[18];
  // A heap array this record owns (released with delete[]); null unless a
  // user of the record sets it.
  std::uint8_t* heapArray;
  // One character and its terminating zero.
  char separator[2];
  CVelSockAddrStorage secondAddress;
  std::uint8_t byteValue;
  std::int32_t intValue;

 private:
  void releaseHeapArray();
};

}  // namespace nox

#endif  // NOX_NET_CNETADDRESS_H
