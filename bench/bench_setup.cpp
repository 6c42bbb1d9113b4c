// bench_setup.cpp - see bench_setup.h.
#include "bench_setup.h"

#include <cstdlib>
#include <cstring>

#include "bench_harness.h"
#include "http/cgi_HTTPAccess.h"

namespace nox::bench {

// Fetches a page through httpAccess for its length alone, and checks the port argument.
long noxFetch(int port, const char* path) {
  char host[] = "127.0.0.1";
  char pathText[64];
  std::strncpy(pathText, path, sizeof pathText - 1);
  pathText[sizeof pathText - 1] = 0;
  char none[] = "";
  char* response = nullptr;
  const int result = httpAccess(host, port, pathText, 0, none, 0, nullptr, nullptr, 0, response, 0);
  // strlen stops at the first zero byte, so the page must hold none for this to be its full size.
  const long length = result == 1 && response ? static_cast<long>(std::strlen(response)) : -1;
  httpAccess_free(response);
  return length;
}

int portArgument(int argc, char** argv, int index) {
  // atoi gives 0 for text without a number, so that fails the range check like a missing argument.
  const int port = index < argc ? std::atoi(argv[index]) : 0;
  if (port <= 0 || port > 65535) {
    fail("the port of the local web server is missing");
  }
  return port;
}

}  // namespace nox::bench
