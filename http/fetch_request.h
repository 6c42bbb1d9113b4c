// fetch_request.h - the request record that "Get" of webfetch.dll receives.
//
// This record is shared with a separately built library, so its layout is
// fixed byte for byte: 32-bit little-endian integers, 4-byte pointers on the
// 32-bit product, no gaps, 540 bytes in all. On 64-bit POSIX the same fields
// stand in the same order with 8-byte pointers (only our own sibling reads it
// there).
#ifndef NOX_HTTP_FETCH_REQUEST_H
#define NOX_HTTP_FETCH_REQUEST_H

#include <cstddef>
#include <cstdint>

namespace nox {

// Capacity of each text field, terminator included.
constexpr std::size_t kFetchTextField = 128;

// Bits of FetchRequest::options.
constexpr std::uint32_t kFetchOptionsBase = 0x13;
constexpr std::uint32_t kFetchOptionProxyAuth = 0x04;  // answer the proxy with textC/textD

struct FetchRequest {
  const char* url;              // "http://host/path", the URL carries no port
  std::int32_t port;            // the port to connect to
  const char* extraText;        // proxy host when extraOn is 1; else "" (never null)
  std::int32_t extraNumber;     // proxy port when extraOn is 1; else 0
  std::int32_t extraOn;         // 1: go through the proxy extraText:extraNumber
  const char* outFile;          // existing empty file that receives the response
  char textA[kFetchTextField];  // always empty
  char textB[kFetchTextField];  // always empty
  char textC[kFetchTextField];  // proxy user, or empty
  char textD[kFetchTextField];  // proxy password, or empty
  std::uint32_t options;        // kFetchOptionsBase, plus kFetchOptionProxyAuth
};

// "Get": the record's address, then 0 and 0; an HTTP status or a negative code.
extern "C" typedef std::int32_t (*FetchGetFunction)(FetchRequest* request, std::int32_t,
                                                    std::int32_t);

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

}  // namespace nox

#endif  // NOX_HTTP_FETCH_REQUEST_H
