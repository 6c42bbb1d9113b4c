// socket_layer.h - a test program that resolves starts the Windows socket
// layer first, as a CGI program must (there is nothing to start elsewhere).
// Including this header registers the start-up for the whole program.
#ifndef NOX_TESTS_NET_SOCKET_LAYER_H
#define NOX_TESTS_NET_SOCKET_LAYER_H

#include <gtest/gtest.h>

#include "platform/testing/net_reference.h"

namespace nox::testing {

class SocketLayer : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(startSocketLayer()); }
  void TearDown() override { stopSocketLayer(); }
};

// GoogleTest's way to register an environment before main; a throw here ends
// the test program, as it should.
// NOLINTNEXTLINE(cert-err58-cpp)
inline ::testing::Environment* const kSocketLayer =
    ::testing::AddGlobalTestEnvironment(new SocketLayer);

}  // namespace nox::testing

#endif  // NOX_TESTS_NET_SOCKET_LAYER_H
