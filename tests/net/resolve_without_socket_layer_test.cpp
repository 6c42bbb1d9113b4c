// Windows: a program that has not started the socket layer (WSAStartup)
// gets no addresses, since Windows refuses every lookup then; the library
// never starts the layer on the program's behalf. This program on purpose
// makes no start-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/CVelHost.h"
#include "platform/testing/net_reference.h"

namespace {

TEST(ResolveWithoutSocketLayer, LibraryStartsNothingAndTheListFollowsThePlatform) {
  ASSERT_FALSE(nox::testing::socketLayerStarted());
  // Windows refuses lookups before WSAStartup; Wine's ws2_32 answers them
  // anyway. Either way the holder must answer exactly as the platform does.
  const bool platformAnswers = nox::testing::platformResolvesWithoutStartup();
  if (platformAnswers) {
    std::printf("note: this platform resolves without WSAStartup (Wine)\n");
  }
  for (const char* text : {"127.0.0.1", "::1", "localhost"}) {
    SCOPED_TRACE(text);
    nox::CVelHost host{std::string(text)};
    EXPECT_EQ(host.resolve(), 0);
    EXPECT_FALSE(nox::testing::socketLayerStarted()) << "resolve started the socket layer";
    if (platformAnswers) {
      ASSERT_EQ(host.getAdapters().size(), 1u);
      EXPECT_EQ(host.getAdapters()[0].addressList2.size(),
                nox::testing::lookUpDirectly(text).addresses.size());
    } else {
      EXPECT_TRUE(host.getAdapters().empty());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  nox::testing::endProcessWithoutSocketTeardown(RUN_ALL_TESTS());
}
