// nox_bench_fresh - the fetch in a process that has not loaded WinHTTP (or
// any HTTP stack) itself, as a CGI program of the product is: each fetch
// loads webfetch.dll and frees it again, and with it whatever the library
// brings in. Prints one "row" line for bench/bench_driver.py: the fetch of
// the 1 KiB page against loading webfetch.dll, looking up "Get" and freeing
// it alone (the reload that the fetch pays on each call).
//
//   nox_bench_fresh PORT
#include <string>

#include "bench_harness.h"
#include "bench_setup.h"
#include "platform/dynamic_library.h"
#include "support/fetch_fixture.h"

int main(int argc, char** argv) {
  using nox::bench::fail;
  const int port = nox::bench::portArgument(argc, argv, 1);
  nox::testing::InstallFolder install("bench-fresh", "webfetch.dll");
  const std::string library = install.libraryPath();
  const nox::bench::Medians m = nox::bench::interleave(
      [port](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          if (nox::bench::noxFetch(port, nox::bench::kSmallPage) != 1024) {
            fail("nox::httpAccess did not fetch the 1 KiB page");
          }
        }
      },
      [&library](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          nox::platform::LibraryHandle handle = nox::platform::loadLibrary(library.c_str());
          if (!handle || !nox::platform::findLibrarySymbol(handle, "Get")) {
            fail("webfetch.dll does not load");
          }
          nox::platform::unloadLibrary(handle);
        }
      },
      11, 0.05);
  nox::bench::printRow("fresh", m.nox * 1e3, m.anchor * 1e3, "ms");
  return 0;
}
