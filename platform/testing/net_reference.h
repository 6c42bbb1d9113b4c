// net_reference.h - the platform's own name resolution, called directly, as
// the reference that tests hold the library's address records against; and
// the socket layer start-up that a program must make before it resolves on
// Windows.
#ifndef NOX_PLATFORM_TESTING_NET_REFERENCE_H
#define NOX_PLATFORM_TESTING_NET_REFERENCE_H

#include <string>
#include <vector>

namespace nox::testing {

// What getaddrinfo(host, "", all-zero hints) answered, straight from the
// platform: whether it succeeded, and each entry's address bytes (exactly
// ai_addrlen of them) in the order of the result list.
struct DirectLookup {
  bool found = false;
  std::vector<std::string> addresses;
};
DirectLookup lookUpDirectly(const std::string& host);

// Windows: WSAStartup for version 2.2 / WSACleanup, as a CGI program calls
// them; true when the start-up succeeded. POSIX: nothing to start; true.
bool startSocketLayer();
void stopSocketLayer();

// Windows: whether this process has the socket layer started, probed by
// opening (and closing again) a socket, which fails with WSANOTINITIALISED
// before WSAStartup. POSIX: always true.
bool socketLayerStarted();

// Whether getaddrinfo on this platform answers even without the start-up:
// Windows fails every lookup with WSANOTINITIALISED then; Wine's ws2_32
// answers regardless. Asks the platform directly with 127.0.0.1.
bool platformResolvesWithoutStartup();

// Ends the process with `code` once standard output is flushed, without the
// system's own teardown of the socket layer. Wine's process, after lookups
// made without the start-up, crashes now and then in that teardown (about one
// run in fifty under load), after the program has done all its work.
[[noreturn]] void endProcessWithoutSocketTeardown(int code);

}  // namespace nox::testing

#endif  // NOX_PLATFORM_TESTING_NET_REFERENCE_H
