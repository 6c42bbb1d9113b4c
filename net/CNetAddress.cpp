// CNetAddress.cpp - address records: defaults, copies and release.
#include "net/CNetAddress.h"

#include <cstring>

namespace nox {

CNetAddress::CNetAddress()
    : bytes18(), heapArray(nullptr), separator{':', '\0'}, byteValue(0), intValue(0) {}

CNetAddress::CNetAddress(const CNetAddress& other) : CNetAddress() { *this = other; }

CNetAddress& CNetAddress::operator=(const CNetAddress& other) {
  if (this == &other) {
    return *this;
  }
  CVelSockAddrStorage::operator=(other);
  std::memcpy(bytes18, other.bytes18, sizeof bytes18);
  // Sharing other's array would have both records release it; its length is
  // not known here, so the copy holds none.
  releaseHeapArray();
  std::memcpy(separator, other.separator, sizeof separator);
  secondAddress = other.secondAddress;
  byteValue = other.byteValue;
  intValue = other.intValue;
  return *this;
}

CNetAddress::~CNetAddress() { releaseHeapArray(); }

void CNetAddress::releaseHeapArray() {
  std::uint8_t* array = heapArray;
  heapArray = nullptr;
  delete[] array;
}

}  // namespace nox
