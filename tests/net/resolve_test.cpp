// Host resolution: the holder's records against the platform's own answer.
// Only literals and names that the hosts file answers are looked up, never
// anything that would need a name server.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/CVelHost.h"
#include "platform/testing/net_reference.h"
#include "socket_layer.h"

namespace {

using nox::CNetAddress;
using nox::CVelHost;

std::string bytesOf(const void* data, std::size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

// The address record holds exactly the platform's bytes, zeros after them,
// and every other field at its default.
void expectRecordOf(const CNetAddress& record, const std::string& platformAddress) {
  const std::string storage = bytesOf(&record.storage(), sizeof(sockaddr_storage));
  ASSERT_LE(platformAddress.size(), storage.size());
  EXPECT_EQ(storage.substr(0, platformAddress.size()), platformAddress);
  EXPECT_EQ(storage.substr(platformAddress.size()),
            std::string(storage.size() - platformAddress.size(), '\0'));
  EXPECT_EQ(bytesOf(record.bytes18, sizeof record.bytes18), std::string(18, '\0'));
  EXPECT_EQ(record.heapArray, nullptr);
  EXPECT_EQ(bytesOf(record.separator, 2), std::string(":\0", 2));
  EXPECT_EQ(bytesOf(&record.secondAddress.storage(), 128), std::string(128, '\0'));
  EXPECT_EQ(record.byteValue, 0);
  EXPECT_EQ(record.intValue, 0);
}

// Port 0 and the loopback address of the record's family.
void expectLoopbackPortZero(const CNetAddress& record, int family) {
  ASSERT_EQ(record.storage().ss_family, family);
  if (family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&record.storage());
    EXPECT_EQ(in->sin_port, 0);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr), 0x7f000001u);
  } else {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&record.storage());
    EXPECT_EQ(in6->sin6_port, 0);
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&in6->sin6_addr, kLoopback, 16), 0);
  }
}

struct LoopbackCase {
  const char* given;     // text handed to the holder
  const char* platform;  // text the platform is asked directly
  int family;
};

const LoopbackCase kLoopbackCases[] = {
    {"127.0.0.1", "127.0.0.1", AF_INET},
    {"::1", "::1", AF_INET6},
    {"[::1]", "::1", AF_INET6},
    {"[::1]:80", "::1", AF_INET6},
};

class LoopbackResolveTest : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(LoopbackResolveTest, OneAdapterWithThePlatformsEntriesInOrder) {
  const LoopbackCase& c = GetParam();
  CVelHost host{std::string(c.given)};
  EXPECT_EQ(host.resolve(), 0);
  EXPECT_EQ(host.getHostText(), c.platform);

  const nox::testing::DirectLookup reference = nox::testing::lookUpDirectly(c.platform);
  ASSERT_TRUE(reference.found);
  ASSERT_FALSE(reference.addresses.empty());
  ASSERT_EQ(host.getAdapters().size(), 1u);
  const nox::CNetAdapter& adapter = host.getAdapters()[0];
  EXPECT_TRUE(adapter.addressList1.empty());
  // One record per platform entry (one per socket type where the platform
  // answers so), none dropped or merged.
  ASSERT_EQ(adapter.addressList2.size(), reference.addresses.size());
  for (std::size_t i = 0; i < reference.addresses.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    expectRecordOf(adapter.addressList2[i], reference.addresses[i]);
    expectLoopbackPortZero(adapter.addressList2[i], c.family);
  }
}

INSTANTIATE_TEST_SUITE_P(Literals, LoopbackResolveTest, ::testing::ValuesIn(kLoopbackCases));

TEST(Resolve, HostsFileNameGivesThePlatformsAnswerInOrder) {
  // "localhost" is answered from the hosts file (or the system's own rule);
  // whatever families it holds come back in the platform's order.
  CVelHost host{std::string("localhost")};
  EXPECT_EQ(host.resolve(), 0);
  const nox::testing::DirectLookup reference = nox::testing::lookUpDirectly("localhost");
  ASSERT_TRUE(reference.found);
  ASSERT_EQ(host.getAdapters().size(), 1u);
  const nox::CNetAdapter& adapter = host.getAdapters()[0];
  ASSERT_EQ(adapter.addressList2.size(), reference.addresses.size());
  for (std::size_t i = 0; i < reference.addresses.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    expectRecordOf(adapter.addressList2[i], reference.addresses[i]);
    const int family = adapter.addressList2[i].storage().ss_family;
    ASSERT_TRUE(family == AF_INET || family == AF_INET6) << family;
    expectLoopbackPortZero(adapter.addressList2[i], family);
  }
}

TEST(Resolve, EveryCallReplacesTheList) {
  CVelHost host{std::string("127.0.0.1")};
  EXPECT_EQ(host.resolve(), 0);
  ASSERT_EQ(host.getAdapters().size(), 1u);
  const std::size_t entries = host.getAdapters()[0].addressList2.size();
  EXPECT_EQ(host.resolve(), 0);
  ASSERT_EQ(host.getAdapters().size(), 1u);
  EXPECT_EQ(host.getAdapters()[0].addressList2.size(), entries);
}

// Texts that no resolver can take as a host name and that are refused before
// any query could be sent (an empty label, a label longer than 63 bytes), so
// the refusal never waits on a name server.
const char* const kRefusedTexts[] = {
    "a..b",
    "host-with-a-label-that-is-far-too-long-to-be-encoded-in-any-name-query.test",
};

TEST(Resolve, RefusedTextLeavesNoAdapterAndReturnsZero) {
  for (const char* text : kRefusedTexts) {
    SCOPED_TRACE(text);
    ASSERT_FALSE(nox::testing::lookUpDirectly(text).found);
    CVelHost host{std::string(text)};
    EXPECT_EQ(host.resolve(), 0);
    EXPECT_TRUE(host.getAdapters().empty());
    EXPECT_EQ(host.resolve(), 0);
    EXPECT_TRUE(host.getAdapters().empty());
  }
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
TEST(Resolve, IsTheFirstSlotOfTheVirtualTable) {
  // Users reach resolve through the holder's first virtual slot. In the
  // Itanium C++ ABI (g++, clang, mingw) a pointer to a virtual member holds
  // 1 + the slot's byte offset in the table, so slot 0 reads as 1.
  std::int32_t (CVelHost::*const member)() = &CVelHost::resolve;
  struct MemberPointer {
    std::ptrdiff_t function;
    std::ptrdiff_t adjustment;
  } raw{};
  static_assert(sizeof member == sizeof raw, "Itanium member pointer layout");
  std::memcpy(&raw, &member, sizeof raw);
  EXPECT_EQ(raw.function, 1);
  EXPECT_EQ(raw.adjustment, 0);
}
#endif

TEST(Resolve, ConstructionLooksNothingUp) {
  const CVelHost host{std::string("127.0.0.1")};
  EXPECT_TRUE(host.getAdapters().empty());
}

}  // namespace
