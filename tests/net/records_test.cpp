// Address and adapter records: defaults, copies, assignments, ownership.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "net/CNetAdapter.h"
#include "net/CNetAddress.h"
#include "net/CVelSockAddrStorage.h"

namespace {

using nox::CNetAdapter;
using nox::CNetAddress;
using nox::CVelSockAddrStorage;

// The bytes of a field, for comparisons byte for byte.
template <typename T>
std::string bytesOf(const T& field) {
  return std::string(reinterpret_cast<const char*>(&field), sizeof field);
}

std::string zeros(std::size_t count) { return std::string(count, '\0'); }

// Builds a T in memory that holds 0xA5 everywhere beforehand, so that a field
// the constructor forgets shows up as 0xA5 instead of a lucky zero.
template <typename T>
class OnDirtyMemory {
 public:
  OnDirtyMemory() : buffer_(), object_(nullptr) {
    std::memset(buffer_, 0xA5, sizeof buffer_);
    object_ = new (buffer_) T();
  }
  ~OnDirtyMemory() { object_->~T(); }
  OnDirtyMemory(const OnDirtyMemory&) = delete;
  OnDirtyMemory& operator=(const OnDirtyMemory&) = delete;
  const T& operator*() const { return *object_; }

 private:
  alignas(T) unsigned char buffer_[sizeof(T)];
  T* object_;
};

// An IPv6 address with port, flow and scope, as a lookup might deliver it.
CVelSockAddrStorage ipv6Storage(std::uint8_t last, std::uint32_t scope) {
  CVelSockAddrStorage storage;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(8080);
  address.sin6_flowinfo = htonl(0x12345);
  address.sin6_addr.s6_addr[0] = 0xfe;
  address.sin6_addr.s6_addr[1] = 0x80;
  address.sin6_addr.s6_addr[15] = last;
  address.sin6_scope_id = scope;
  std::memcpy(&storage.storage(), &address, sizeof address);
  // Bytes past the sockaddr_in6 are carried too.
  reinterpret_cast<unsigned char*>(&storage.storage())[127] = 0x7e;
  return storage;
}

// An address record with every field away from its default.
CNetAddress filledAddress(std::uint8_t seed) {
  CNetAddress record;
  static_cast<CVelSockAddrStorage&>(record) = ipv6Storage(seed, 7u + seed);
  for (std::size_t i = 0; i < sizeof record.bytes18; ++i) {
    record.bytes18[i] = static_cast<std::uint8_t>(seed + i);
  }
  record.separator[0] = '-';
  record.secondAddress = ipv6Storage(static_cast<std::uint8_t>(seed + 100), 3);
  record.byteValue = static_cast<std::uint8_t>(0x80 + seed);
  record.intValue = -1000 - seed;
  return record;
}

// Every field except heapArray, which copies never share.
void expectSameFields(const CNetAddress& actual, const CNetAddress& expected) {
  EXPECT_EQ(bytesOf(actual.storage()), bytesOf(expected.storage()));
  EXPECT_EQ(bytesOf(actual.bytes18), bytesOf(expected.bytes18));
  EXPECT_EQ(bytesOf(actual.separator), bytesOf(expected.separator));
  EXPECT_EQ(bytesOf(actual.secondAddress.storage()), bytesOf(expected.secondAddress.storage()));
  EXPECT_EQ(actual.byteValue, expected.byteValue);
  EXPECT_EQ(actual.intValue, expected.intValue);
}

// An adapter record with `count` addresses in addressList2, one in
// addressList1 when `count` > 0, and every other field set.
CNetAdapter filledAdapter(std::size_t count, std::uint8_t seed) {
  CNetAdapter record;
  for (std::size_t i = 0; i < count; ++i) {
    record.addressList2.push_back(filledAddress(static_cast<std::uint8_t>(seed + i)));
  }
  if (count > 0) {
    record.addressList1.push_back(filledAddress(static_cast<std::uint8_t>(seed + 50)));
  }
  std::memset(record.bytes18, seed, sizeof record.bytes18);
  std::memset(record.bytes10, seed + 1, sizeof record.bytes10);
  record.intValue1 = seed + 1;
  record.intValue2 = seed + 2;
  record.intValue3 = seed + 3;
  record.narrowText = "adapter " + std::to_string(seed);
  record.wideText1 = NOX_WIDE("wide one");
  record.wideText2.assign(static_cast<std::size_t>(40 + seed), NOX_WIDE('w'));
  return record;
}

void expectSameFields(const CNetAdapter& actual, const CNetAdapter& expected) {
  ASSERT_EQ(actual.addressList1.size(), expected.addressList1.size());
  for (std::size_t i = 0; i < expected.addressList1.size(); ++i) {
    expectSameFields(actual.addressList1[i], expected.addressList1[i]);
  }
  ASSERT_EQ(actual.addressList2.size(), expected.addressList2.size());
  for (std::size_t i = 0; i < expected.addressList2.size(); ++i) {
    expectSameFields(actual.addressList2[i], expected.addressList2[i]);
  }
  EXPECT_EQ(bytesOf(actual.bytes18), bytesOf(expected.bytes18));
  EXPECT_EQ(actual.intValue1, expected.intValue1);
  EXPECT_EQ(bytesOf(actual.bytes10), bytesOf(expected.bytes10));
  EXPECT_EQ(actual.narrowText, expected.narrowText);
  EXPECT_TRUE(actual.wideText1 == expected.wideText1);
  EXPECT_TRUE(actual.wideText2 == expected.wideText2);
  EXPECT_EQ(actual.intValue2, expected.intValue2);
  EXPECT_EQ(actual.intValue3, expected.intValue3);
}

TEST(RecordDefaults, StorageIsAllZero) {
  const OnDirtyMemory<CVelSockAddrStorage> storage;
  EXPECT_EQ(bytesOf((*storage).storage()), zeros(128));
  EXPECT_EQ((*storage).storage().ss_family, 0);
}

TEST(RecordDefaults, AddressFieldsByteForByte) {
  const OnDirtyMemory<CNetAddress> record;
  EXPECT_EQ(bytesOf((*record).storage()), zeros(128));
  EXPECT_EQ(bytesOf((*record).bytes18), zeros(18));
  EXPECT_EQ((*record).heapArray, nullptr);
  EXPECT_EQ(bytesOf((*record).separator), std::string(":\0", 2));
  EXPECT_EQ(bytesOf((*record).secondAddress.storage()), zeros(128));
  EXPECT_EQ((*record).byteValue, 0);
  EXPECT_EQ((*record).intValue, 0);
}

TEST(RecordDefaults, AdapterFieldsByteForByte) {
  const OnDirtyMemory<CNetAdapter> record;
  EXPECT_TRUE((*record).addressList1.empty());
  EXPECT_TRUE((*record).addressList2.empty());
  EXPECT_EQ(bytesOf((*record).bytes18), zeros(18));
  EXPECT_EQ((*record).intValue1, 0);
  EXPECT_EQ(bytesOf((*record).bytes10), zeros(10));
  EXPECT_TRUE((*record).narrowText.empty());
  EXPECT_TRUE((*record).wideText1.empty());
  EXPECT_TRUE((*record).wideText2.empty());
  EXPECT_EQ((*record).intValue2, 0);
  EXPECT_EQ((*record).intValue3, 0);
}

TEST(AddressCopies, CopyAndAssignmentKeepEveryByteAndStayIndependent) {
  const CNetAddress source = filledAddress(1);
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
  const CNetAddress copy(source);
  expectSameFields(copy, source);
  EXPECT_EQ(copy.storage().ss_family, AF_INET6);
  // The scope and the bytes past the IPv6 address survive the copy.
  EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(&copy.storage())->sin6_scope_id, 8u);

  CNetAddress assigned = filledAddress(9);
  assigned = source;
  expectSameFields(assigned, source);

  // Changing a copy leaves its source as it was.
  CNetAddress changed(source);
  static_cast<CVelSockAddrStorage&>(changed) = ipv6Storage(0x55, 1);
  changed.bytes18[0] = 0xEE;
  changed.secondAddress = CVelSockAddrStorage();
  expectSameFields(source, filledAddress(1));
}

TEST(AddressCopies, SelfAssignmentChangesNothing) {
  CNetAddress record = filledAddress(4);
  record.heapArray = new std::uint8_t[16]();
  std::uint8_t* const array = record.heapArray;
  CNetAddress& alias = record;
  record = alias;
  expectSameFields(record, filledAddress(4));
  EXPECT_EQ(record.heapArray, array);  // still owned, released once at the end
}

TEST(AddressCopies, HeapArrayIsNeverShared) {
  // Each array is released exactly once: ASan and valgrind report a second
  // release or a lost array.
  CNetAddress source = filledAddress(2);
  source.heapArray = new std::uint8_t[32]();

  const CNetAddress copy(source);
  EXPECT_EQ(copy.heapArray, nullptr);
  expectSameFields(copy, source);

  CNetAddress target = filledAddress(3);
  target.heapArray = new std::uint8_t[8]();
  target = source;  // releases target's own array, takes none of source's
  EXPECT_EQ(target.heapArray, nullptr);
  EXPECT_NE(source.heapArray, nullptr);
  expectSameFields(target, source);

  // Records with arrays inside a list: copying the list shares nothing.
  std::vector<CNetAddress> list(2);
  list[1].heapArray = new std::uint8_t[4]();
  const std::vector<CNetAddress> listCopy(list);
  EXPECT_EQ(listCopy[1].heapArray, nullptr);
}

// Address counts that the adapter copies are tried with.
const std::size_t kAddressCounts[] = {0, 1, 3, 4};

TEST(AdapterCopies, CopyEqualsSourceAndOutlivesIt) {
  for (const std::size_t count : kAddressCounts) {
    SCOPED_TRACE("addresses: " + std::to_string(count));
    auto source = std::make_unique<CNetAdapter>(filledAdapter(count, 10));
    const CNetAdapter copy(*source);
    expectSameFields(copy, *source);
    source.reset();  // the copy holds records of its own
    expectSameFields(copy, filledAdapter(count, 10));
  }
}

TEST(AdapterCopies, AssignmentBetweenEveryPairOfCounts) {
  for (const std::size_t from : kAddressCounts) {
    for (const std::size_t to : kAddressCounts) {
      SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
      const CNetAdapter source = filledAdapter(from, 20);
      CNetAdapter target = filledAdapter(to, 60);
      target = source;
      expectSameFields(target, source);
      EXPECT_EQ(target.addressList2.size(), from);
      // Changing the target afterwards leaves the source alone.
      if (!target.addressList2.empty()) {
        target.addressList2[0].intValue = 1;
        target.addressList2[0].storage().ss_family = AF_INET;
      }
      target.narrowText += "x";
      target.wideText2.clear();
      expectSameFields(source, filledAdapter(from, 20));
    }
  }
}

TEST(AdapterCopies, SelfAssignmentChangesNothing) {
  for (const std::size_t count : kAddressCounts) {
    SCOPED_TRACE("addresses: " + std::to_string(count));
    CNetAdapter record = filledAdapter(count, 30);
    CNetAdapter& alias = record;
    record = alias;
    expectSameFields(record, filledAdapter(count, 30));
  }
}

TEST(AdapterCopies, ListOfAdaptersGrowsByCopies) {
  // A growing list copies its records; each one must stay whole.
  std::vector<CNetAdapter> list;
  for (std::uint8_t i = 0; i < 9; ++i) {
    list.push_back(filledAdapter(i % 5, i));
  }
  for (std::uint8_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(static_cast<int>(i));
    expectSameFields(list[i], filledAdapter(i % 5, i));
  }
}

}  // namespace
