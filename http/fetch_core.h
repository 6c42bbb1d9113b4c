// fetch_core.h - the one fetch behind both entries: nox::httpAccess (the C++
// interface) and nox_fetch (the C interface). It carries out the request and
// reports beside the result what httpAccess does not hand out: what "Get"
// returned, the body's length, and the system error and step of a failed
// system call.
#ifndef NOX_HTTP_FETCH_CORE_H
#define NOX_HTTP_FETCH_CORE_H

#include <cstddef>
#include <cstdint>

namespace nox {

// The arguments of httpAccess, less `reserved` and `response`.
struct FetchCall {
  const char* host;  // not null
  int port;
  const char* path;  // not null
  int extraOn;
  const char* extraText;
  int extraNumber;
  const char* textC;
  const char* textD;
  int extraFlag;
};

// The step whose failure decided a result; the values are those of nox.h's
// NOX_STEP_* and are handed out as they are.
enum class FetchStep : int {
  none = 0,
  installFolder = 1,  // the registry's "Local_Path", or a path built on it
  tempFile = 2,       // creating the temporary response file
  loadLibrary = 3,    // loading webfetch.dll
  findExport = 4,     // its export "Get"
  webfetch = 5,       // "Get" itself returned a failure
  openResponse = 6,   // opening the response file after a 200
  readResponse = 7,   // taking its length or reading it
  allocate = 8,       // a buffer of the fetch's own
  host = 9,           // the host text holds more than a host
};

struct FetchReport {
  int result = 0;                 // 1 or a code of HttpAccessResult
  bool called = false;            // "Get" was called
  std::int32_t returned = 0;      // what "Get" returned, when called
  char* body = nullptr;           // after result 1: length + 1 bytes of nox's C heap
  std::size_t length = 0;         // the body's bytes, its final zero byte not counted
  std::uint32_t systemError = 0;  // lastErrorCode() of the failed call, or 0
  FetchStep step = FetchStep::none;
};

// Carries out one fetch as httpAccess documents it and fills `report`. The
// body belongs to the caller after result 1 (platform::heapRelease), and is
// null after every other result. std::bad_alloc leaves it as it leaves
// httpAccess, with nothing held.
void fetchOnce(const FetchCall& call, FetchReport& report);

}  // namespace nox

#endif  // NOX_HTTP_FETCH_CORE_H
