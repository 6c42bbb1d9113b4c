// abi.h - the contract between nox and webfetch.dll, the one header that
// both sides build against: the record that "Get" receives, the option bits,
// the export's name and function type, and what it returns.
//
// The record is shared with a separately built library, so its layout is
// fixed byte for byte: 32-bit little-endian integers, 4-byte pointers on the
// 32-bit product, no gaps, 540 bytes in all. On 64-bit POSIX the same fields
// stand in the same order with 8-byte pointers (only our own sibling reads it
// there).
//
// "Get" returns the HTTP status of the final reply (kStatusOk: the body is in
// outFile), or one of the negative codes of Code. What a caller of
// nox::httpAccess then sees is nox's own business (http/fetch_result.cpp).
#ifndef WEBFETCH_ABI_H
#define WEBFETCH_ABI_H

#include <cstddef>
#include <cstdint>

namespace webfetch {

// Capacity of each text field, terminator included.
constexpr std::size_t kTextField = 128;

// Bits of FetchRequest::options.
constexpr std::uint32_t kOptionsBase = 0x13;      // always set by the fetch; ignored
constexpr std::uint32_t kOptionProxyAuth = 0x04;  // answer the proxy with textC/textD

struct FetchRequest {
  const char* url;           // "http://host/path", the URL carries no port
  std::int32_t port;         // the port to connect to
  const char* extraText;     // proxy host when extraOn is 1; else "" (never null)
  std::int32_t extraNumber;  // proxy port when extraOn is 1; else 0
  std::int32_t extraOn;      // 1: go through the proxy extraText:extraNumber
  const char* outFile;       // existing empty file that receives the response
  char textA[kTextField];    // always empty
  char textB[kTextField];    // always empty
  char textC[kTextField];    // proxy user, or empty
  char textD[kTextField];    // proxy password, or empty
  std::uint32_t options;     // kOptionsBase, plus kOptionProxyAuth
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FetchRequest) == 540, "FetchRequest is 540 bytes on 32-bit targets");
static_assert(offsetof(FetchRequest, url) == 0, "url at 0");
static_assert(offsetof(FetchRequest, port) == 4, "port at 4");
static_assert(offsetof(FetchRequest, extraText) == 8, "extraText at 8");
static_assert(offsetof(FetchRequest, extraNumber) == 12, "extraNumber at 12");
static_assert(offsetof(FetchRequest, extraOn) == 16, "extraOn at 16");
static_assert(offsetof(FetchRequest, outFile) == 20, "outFile at 20");
static_assert(offsetof(FetchRequest, textA) == 24, "textA at 24");
static_assert(offsetof(FetchRequest, textB) == 152, "textB at 152");
static_assert(offsetof(FetchRequest, textC) == 280, "textC at 280");
static_assert(offsetof(FetchRequest, textD) == 408, "textD at 408");
static_assert(offsetof(FetchRequest, options) == 536, "options at 536");
#endif

// The export's name, and its type: the record's address, then 0 and 0; an
// HTTP status or a Code. A plain C function (webfetch.h declares it, and
// webfetch.cpp checks its definition against this type).
constexpr const char kGetExport[] = "Get";
extern "C" {
typedef std::int32_t GetFunction(FetchRequest* request, std::int32_t, std::int32_t);
}

// The status that means success: the body is in outFile.
constexpr std::int32_t kStatusOk = 200;

// webfetch's own results, all negative.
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

// A short name of `code`, for messages and tests; null for a value that is
// not a Code.
constexpr const char* codeName(Code code) {
  switch (code) {
    case kFileOpenFailed:
      return "file cannot be opened";
    case kFileWriteFailed:
      return "file cannot be written";
    case kBadRequest:
      return "bad URL or request";
    case kHostNotFound:
      return "host not found";
    case kProxyNotFound:
      return "proxy not found";
    case kConnectFailed:
      return "connect failed";
    case kBadReply:
      return "bad reply from server";
    case kSendFailed:
      return "send failed";
    case kProxyAuthFailed:
      return "proxy authentication failed";
    case kTimeout:
      return "timeout";
    case kProxyConnectFailed:
      return "proxy connect failed";
    case kOtherFailure:
      return "other failure";
    case kReceiveFailed:
      return "receive failed";
    case kStackUnavailable:
      return "HTTP stack unavailable";
    case kReplyTooLarge:
      return "reply too large";
  }
  return nullptr;
}

}  // namespace webfetch

#endif  // WEBFETCH_ABI_H
