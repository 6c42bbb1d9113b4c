// net_reference.cpp (POSIX) - POSIX sockets need no start-up.
#include "platform/testing/net_reference.h"

namespace nox::testing {

bool startSocketLayer() { return true; }

void stopSocketLayer() {}

bool socketLayerStarted() { return true; }

bool platformResolvesWithoutStartup() { return true; }

}  // namespace nox::testing
