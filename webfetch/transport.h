// transport.h - one GET over the platform's HTTP stack (transport_curl.cpp
// on POSIX, transport_winhttp.cpp on Windows).
#ifndef WEBFETCH_TRANSPORT_H
#define WEBFETCH_TRANSPORT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "deadline.h"
#include "request.h"

namespace webfetch {

// Sends one GET for `target` to request.port (through request.proxy when on)
// and writes the reply's body into `body`, which is open for writing and
// empty. Returns the HTTP status, or a negative Code of webfetch/abi.h.
// For a redirect status, `location` receives the Location header (empty when
// there is none). Follows nothing by itself and never sends the proxy
// password to anyone but the proxy, and only after its challenge. The
// connect and receive limits of request.limits hold to the millisecond, and
// the whole GET ends by `deadline` (kTimeout otherwise).
std::int32_t transportGet(const Request& request, const Target& target, std::FILE* body,
                          std::string& location, const Deadline& deadline);

}  // namespace webfetch

#endif  // WEBFETCH_TRANSPORT_H
