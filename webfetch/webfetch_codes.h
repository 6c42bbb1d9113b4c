// webfetch_codes.h - what "Get" of webfetch.dll returns.
//
// "Get" returns the HTTP status of the final reply (200: the body is in
// outFile), or one of the negative codes below. The codes are chosen so that
// nox::httpAccess, which maps every return other than 200 onto its own result,
// hands its caller a code that still tells the kind of failure (column
// "httpAccess"); keep the two tables in step when a code is added.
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
  std::int32_t httpAccess;  // what nox::httpAccess makes of it
  const char* name;         // short name, for messages and tests
};

// One row per negative code, from -1 downwards; row i holds code -(i + 1).
// clang-format off
static const CodeInfo kCodeTable[] = {
    // code                  httpAccess  name
    {kFileOpenFailed,        -21,       "file cannot be opened"},
    {kFileWriteFailed,       -21,       "file cannot be written"},
    {kBadRequest,             -3,       "bad URL or request"},
    {kHostNotFound,           -4,       "host not found"},
    {kProxyNotFound,          -4,       "proxy not found"},
    {kConnectFailed,          -5,       "connect failed"},
    {kBadReply,               -6,       "bad reply from server"},
    {kSendFailed,            -22,       "send failed"},
    {kProxyAuthFailed,       -10,       "proxy authentication failed"},
    {kTimeout,                -7,       "timeout"},
    {kProxyConnectFailed,    -10,       "proxy connect failed"},
    {kOtherFailure,          -11,       "other failure"},
    {kReceiveFailed,          -8,       "receive failed"},
    {kStackUnavailable,      -23,       "HTTP stack unavailable"},
    {kReplyTooLarge,         -11,       "reply too large"},
};
// clang-format on

constexpr int kCodeCount = static_cast<int>(sizeof(kCodeTable) / sizeof(kCodeTable[0]));

// The row of a negative code, or null for any other value.
inline const CodeInfo* findCode(std::int32_t code) {
  if (code > -1 || code < -kCodeCount) {
    return nullptr;
  }
  return &kCodeTable[-code - 1];
}

}  // namespace webfetch

#endif  // WEBFETCH_CODES_H
