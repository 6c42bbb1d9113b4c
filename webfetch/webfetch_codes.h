// webfetch_codes.h - what "Get" of webfetch.dll returns, and what
// nox::httpAccess makes of each value: the one table that both sides use.
//
// "Get" returns the HTTP status of the final reply (200: the body is in
// outFile), or one of webfetch's own negative codes below. nox::httpAccess
// maps every return other than 200 through kCodeTable onto its own results
// (the named constants in cgi_HTTPAccess.h), so a new code needs one enum
// value and one row here, nothing else.
#ifndef WEBFETCH_CODES_H
#define WEBFETCH_CODES_H

#include <cstdint>

namespace webfetch {

enum Code : std::int32_t {
  kFileOpenFailed = -1,       // outFile cannot be opened for writing
  kFileWriteFailed = -2,      // writing the body into outFile failed
  kBadRequest = -3,           // bad URL or record field (see webfetch.h)
  kHostNotFound = -4,         // the server's name cannot be resolved
  kProxyNotFound = -5,        // the proxy's name cannot be resolved
  kConnectFailed = -6,        // no connection to the server
  kBadReply = -7,             // the server's reply is not valid HTTP
  kSendFailed = -8,           // the request could not be sent
  kProxyAuthFailed = -9,      // the proxy refused the credentials we answered with
  kTimeout = -10,             // the connect or receive time limit ran out
  kProxyConnectFailed = -11,  // no connection to the proxy
  kOtherFailure = -12,        // any other failure of the HTTP stack
  kReceiveFailed = -13,       // the connection broke while the reply arrived
  kStackUnavailable = -14,    // out of memory, or the HTTP stack cannot be started
  kReplyTooLarge = -15,       // the body is larger than WEBFETCH_MAX_BODY_BYTES
};

struct CodeInfo {
  std::int32_t code;        // what "Get" returns
  std::int32_t httpAccess;  // what nox::httpAccess returns for it
  const char* name;         // short name, for messages and tests
};

// One row per value of "Get" that the fetch maps by name, in the order of the
// fetch's mapping: the HTTP statuses first, then webfetch's own codes from -1
// downwards. Every value without a row (200 aside) gives kUnlistedResult.
// clang-format off
static const CodeInfo kCodeTable[] = {
    // "Get" returned        httpAccess  what happened
    {400,                    -12,        "HTTP 400 Bad Request"},
    {407,                    -10,        "HTTP 407 Proxy Authentication Required"},
    {500,                     -6,        "HTTP 500 Internal Server Error"},
    {501,                     -6,        "HTTP 501 Not Implemented"},
    {502,                     -6,        "HTTP 502 Bad Gateway"},
    {503,                     -6,        "HTTP 503 Service Unavailable"},
    {504,                     -6,        "HTTP 504 Gateway Timeout"},
    {kFileOpenFailed,        -21,        "file cannot be opened"},
    {kFileWriteFailed,       -21,        "file cannot be written"},
    {kBadRequest,             -3,        "bad URL or request"},
    {kHostNotFound,           -4,        "host not found"},
    {kProxyNotFound,          -4,        "proxy not found"},
    {kConnectFailed,          -5,        "connect failed"},
    {kBadReply,               -6,        "bad reply from server"},
    {kSendFailed,            -22,        "send failed"},
    {kProxyAuthFailed,       -10,        "proxy authentication failed"},
    {kTimeout,                -7,        "timeout"},
    {kProxyConnectFailed,    -10,        "proxy connect failed"},
    {kOtherFailure,          -11,        "other failure"},
    {kReceiveFailed,          -8,        "receive failed"},
    {kStackUnavailable,      -23,        "HTTP stack unavailable"},
    {kReplyTooLarge,         -11,        "reply too large"},
};  // kCodeTable[i]: the i-th value of "Get" that has a row
// clang-format on

// Other statuses (401, 404, 505 ...), zero, other positive values and codes
// without a row.
constexpr std::int32_t kUnlistedResult = -11;

// The row of `code`, or null when it has none.
inline const CodeInfo* findCode(std::int32_t code) {
  for (const CodeInfo& row : kCodeTable) {
    if (row.code == code) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace webfetch

#endif  // WEBFETCH_CODES_H
