// request.h - the checked form of a FetchRequest, shared by both HTTP stacks.
#ifndef WEBFETCH_REQUEST_H
#define WEBFETCH_REQUEST_H

#include <cstdint>
#include <string>

#include "http/fetch_request.h"

namespace webfetch {

// Where one GET goes: the host as written in the URL (brackets kept around
// an IPv6 literal), the host to connect to (brackets removed), and the path
// with its query, percent-encoded, never empty.
struct Target {
  std::string urlHost;
  std::string connectHost;
  std::string pathAndQuery;
};

struct Proxy {
  bool on = false;
  std::string host;
  int port = 0;
  bool answerChallenge = false;  // option bit 0x04 with a user given
  std::string user;
  std::string password;  // wiped by the destructor of Request
};

struct Limits {
  long connectMs = 10000;
  long receiveMs = 30000;
  // The whole call from start to end, redirects included: a server that
  // dribbles its reply, never ends it, or redirects slowly, is cut off all
  // the same.
  long totalMs = 120000;
  // The body of one reply: the fetch holds the whole response in memory.
  long maxBodyBytes = 64L * 1024 * 1024;
};

// The headers of one reply, all lines together (WinHTTP's own default): a
// server that sends more, or sends them without end, gives kBadReply.
constexpr unsigned long kMaxHeaderBytes = 64UL * 1024;

struct Request {
  Target target;
  int port = 0;
  Proxy proxy;
  Limits limits;
  std::string outFile;
  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request();
};

// Fills `out` from the record; 0 when it can be used, else kBadRequest.
std::int32_t readRequest(const nox::FetchRequest& record, Request& out);

// Splits an "http://host[:port]/path" URL; false when it is not one that Get
// accepts (see webfetch.h). A port in the URL is checked and dropped.
bool parseHttpUrl(const std::string& url, Target& out);

// The target of a redirect from `current` to `location` (absolute,
// scheme-relative, absolute-path or relative reference). False when the
// redirect leaves http, goes to another host or names a port other than
// `port`, or when the location is not acceptable as a URL.
bool redirectTarget(const Target& current, int port, const std::string& location, Target& out);

// The limits from WEBFETCH_CONNECT_TIMEOUT_MS, WEBFETCH_RECEIVE_TIMEOUT_MS,
// WEBFETCH_TOTAL_TIMEOUT_MS and WEBFETCH_MAX_BODY_BYTES, defaults where
// unset or not valid.
Limits readLimits();

// Overwrites the characters of `text` before it is released.
void wipe(std::string& text);

}  // namespace webfetch

#endif  // WEBFETCH_REQUEST_H
