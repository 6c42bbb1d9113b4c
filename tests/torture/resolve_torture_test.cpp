// resolve_torture_test.cpp - CVelHost::resolve with every fault point failing
// in turn: it returns 0 with the whole list or an empty one, or lets
// std::bad_alloc leave with an empty list; the platform's result list is
// always released (the leak checks at exit).
#include <gtest/gtest.h>

#include <string>

#include "net/CVelHost.h"
#include "net/socket_layer.h"
#include "platform/testing/net_reference.h"
#include "torture/torture.h"

namespace nox {
namespace {

using testing::Ending;

TEST(ResolveTorture, EveryFaultLeavesTheWholeListOrNone) {
  const char* text = "localhost";
  const std::size_t entries = testing::lookUpDirectly(text).addresses.size();
  ASSERT_GT(entries, 0u);
  CVelHost host{std::string(text)};
  auto run = [&]() {
    std::int32_t result = -1;
    {
      const testing::FaultScope faults;
      result = host.resolve();
    }
    EXPECT_EQ(result, 0);
    return host.getAdapters().empty() ? Ending::code : Ending::success;
  };
  auto check = [&](Ending ending) {
    if (ending == Ending::success) {
      ASSERT_EQ(host.getAdapters().size(), 1u);
      EXPECT_EQ(host.getAdapters()[0].addressList2.size(), entries);
    } else {
      EXPECT_TRUE(host.getAdapters().empty());
    }
  };
  const testing::TortureSize size = testing::torture("resolve", run, check);
  EXPECT_GT(size.points, 0u);
}

}  // namespace
}  // namespace nox
