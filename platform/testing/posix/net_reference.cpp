// net_reference.cpp (POSIX) - POSIX sockets need no start-up.
#include "platform/testing/net_reference.h"

#include <cstdio>

#include <unistd.h>

namespace nox::testing {

bool startSocketLayer() { return true; }

void stopSocketLayer() {}

bool socketLayerStarted() { return true; }

bool platformResolvesWithoutStartup() { return true; }

void endProcessWithoutSocketTeardown(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace nox::testing
