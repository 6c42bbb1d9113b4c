// url.h - the URLs that Get takes (see webfetch.h) and the redirects that it
// follows: "http://host[:port]/path" with a host of one of the forms of
// host_syntax.h.
#ifndef WEBFETCH_URL_H
#define WEBFETCH_URL_H

#include <string>

namespace webfetch {

// The highest TCP port, of a URL and of the record's ports alike.
constexpr int kMaxPort = 65535;

// Where one GET goes: the host as written in the URL (brackets kept around
// an IPv6 literal), the host to connect to (brackets removed), and the path
// with its query, percent-encoded, never empty.
struct Target {
  std::string urlHost;
  std::string connectHost;
  std::string pathAndQuery;
};

// True when `text` holds a space, a control character or DEL, which neither
// a URL nor a host may carry.
bool hasControlOrSpace(const std::string& text);

// Splits an "http://host[:port]/path" URL; false when it is not one that Get
// accepts (see webfetch.h). A port in the URL is checked and dropped.
bool parseHttpUrl(const std::string& url, Target& out);

// The target of a redirect from `current` to `location` (absolute,
// scheme-relative, absolute-path or relative reference). False when the
// redirect leaves http, goes to another host or names a port other than
// `port`, or when the location is not acceptable as a URL.
bool redirectTarget(const Target& current, int port, const std::string& location, Target& out);

}  // namespace webfetch

#endif  // WEBFETCH_URL_H
