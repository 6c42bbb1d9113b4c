// CNetAdapter.h - an adapter record: two lists of address records and further
// fields that this library only carries. Host resolution fills addressList2;
// everything else keeps its default here.
//
// The fields stand in this order, with these types, and the destructor is the
// one virtual function (the first slot of the table): the host holder's users
// read the records it hands out (CVelHost::getAdapters) with code built
// against this layout, and nothing in this library reads the carried fields.
// A new field or virtual function goes at the end, never between.
#ifndef NOX_NET_CNETADAPTER_H
#define NOX_NET_CNETADAPTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "net/CNetAddress.h"
#include "platform/nox_api.h"

namespace nox {

class CNetAdapter {
 public:
  // Both lists and the three strings empty, the byte arrays and integers 0.
  CNetAdapter();
  // Copies and assignments give independent records: each list holds its own
  // copies of the source's address records. An allocation failure leaves as
  // std::bad_alloc, with the source unchanged and nothing leaked.
  CNetAdapter(const CNetAdapter& other);
  CNetAdapter& operator=(const CNetAdapter& other);
  // Destroys wideText2, wideText1, narrowText, then addressList2's records and
  // addressList1's records, each through its virtual destructor.
  virtual ~CNetAdapter();

  std::vector<CNetAddress> addressList1;
  // The addresses found by CVelHost::resolve, in the platform's order.
  std::vector<CNetAddress> addressList2;
  std::uint8_t bytes18[18];
  std::int32_t intValue1;
  std::uint8_t bytes10[10];
  std::string narrowText;
  std::basic_string<WideChar> wideText1;
  std::basic_string<WideChar> wideText2;
  std::int32_t intValue2;
  std::int32_t intValue3;
};

}  // namespace nox

#endif  // NOX_NET_CNETADAPTER_H
