// request.h - the checked form of a FetchRequest, shared by both HTTP stacks;
// its URL is read by url.h.
#ifndef WEBFETCH_REQUEST_H
#define WEBFETCH_REQUEST_H

#include <cstdint>
#include <string>

#include "url.h"
#include "webfetch/abi.h"

namespace webfetch {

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
std::int32_t readRequest(const FetchRequest& record, Request& out);

// The limits from WEBFETCH_CONNECT_TIMEOUT_MS, WEBFETCH_RECEIVE_TIMEOUT_MS,
// WEBFETCH_TOTAL_TIMEOUT_MS and WEBFETCH_MAX_BODY_BYTES, defaults where
// unset or not valid.
Limits readLimits();

// Overwrites the characters of `text` before it is released.
void wipe(std::string& text);

}  // namespace webfetch

#endif  // WEBFETCH_REQUEST_H
