// nox_fetch.cpp - the C interface's fetch, version, result texts and
// release: thin frames over the C++ code that let no exception out.
#include <cstddef>
#include <new>

#include "capi/nox.h"
#include "http/cgi_HTTPAccess.h"
#include "http/fetch_core.h"
#include "nox_version.h"
#include "platform/heap.h"

namespace {

// The versions of the structs that this library knows: a caller's struct
// must hold every field of them. A later caller's larger struct is fine;
// its fields past these are left alone.
constexpr std::size_t kRequestSize = sizeof(nox_fetch_request);
constexpr std::size_t kResponseSize = sizeof(nox_fetch_response);

// What webfetch.dll's "Get" returned, as the response's two fields: an HTTP
// status (100 to 599), or one of its own negative codes.
constexpr int kLowestStatus = 100;
constexpr int kHighestStatus = 599;

static_assert(static_cast<int>(nox::FetchStep::installFolder) == NOX_STEP_INSTALL_FOLDER &&
                  static_cast<int>(nox::FetchStep::tempFile) == NOX_STEP_TEMP_FILE &&
                  static_cast<int>(nox::FetchStep::loadLibrary) == NOX_STEP_LOAD_LIBRARY &&
                  static_cast<int>(nox::FetchStep::findExport) == NOX_STEP_FIND_EXPORT &&
                  static_cast<int>(nox::FetchStep::webfetch) == NOX_STEP_WEBFETCH &&
                  static_cast<int>(nox::FetchStep::openResponse) == NOX_STEP_OPEN_RESPONSE &&
                  static_cast<int>(nox::FetchStep::readResponse) == NOX_STEP_READ_RESPONSE &&
                  static_cast<int>(nox::FetchStep::allocate) == NOX_STEP_ALLOCATE &&
                  static_cast<int>(nox::FetchStep::host) == NOX_STEP_HOST,
              "the steps are handed out as they are");
static_assert(NOX_OK == nox::kHttpAccessOk && NOX_NO_MEMORY == nox::kHttpAccessNoMemory &&
                  NOX_FILE_FAILED == nox::kHttpAccessFileFailed &&
                  NOX_NO_LIBRARY == nox::kHttpAccessNoLibrary,
              "the C names of the fetch's results");

void fillResponse(const nox::FetchReport& report, nox_fetch_response& response) {
  response.result = report.result;
  response.http_status = 0;
  response.webfetch_code = 0;
  if (report.called && report.returned >= kLowestStatus && report.returned <= kHighestStatus) {
    response.http_status = static_cast<int>(report.returned);
  } else if (report.called && report.returned < 0) {
    response.webfetch_code = static_cast<int>(report.returned);
  }
  response.body = report.body;
  response.body_length = report.length;
  response.system_error = static_cast<unsigned int>(report.systemError);
  response.failed_step = static_cast<int>(report.step);
}

void clearResponse(nox_fetch_response& response, int result, int step) {
  response.result = result;
  response.http_status = 0;
  response.webfetch_code = 0;
  response.body = nullptr;
  response.body_length = 0;
  response.system_error = 0;
  response.failed_step = step;
}

}  // namespace

extern "C" {

const char* NOX_CALL nox_version(void) { return NOX_VERSION_STRING; }

const char* NOX_CALL nox_result_text(int result) { return nox::httpAccessResultText(result); }

void NOX_CALL nox_free(void* block) { nox::platform::heapRelease(block); }

int NOX_CALL nox_fetch(const nox_fetch_request* request, nox_fetch_response* response) {
  if (response == nullptr || response->size < kResponseSize) {
    return NOX_BAD_ARGUMENT;
  }
  if (request == nullptr || request->size < kRequestSize || request->host == nullptr ||
      request->path == nullptr) {
    clearResponse(*response, NOX_BAD_ARGUMENT, NOX_STEP_NONE);
    return NOX_BAD_ARGUMENT;
  }
  const nox::FetchCall call{request->host,       request->port,           request->path,
                            request->use_proxy,  request->proxy_host,     request->proxy_port,
                            request->proxy_user, request->proxy_password, request->proxy_auth};
  try {
    nox::FetchReport report;
    nox::fetchOnce(call, report);
    fillResponse(report, *response);
  } catch (...) {
    // Only std::bad_alloc leaves the fetch (it holds nothing then).
    clearResponse(*response, NOX_NO_MEMORY, NOX_STEP_ALLOCATE);
  }
  return response->result;
}

}  // extern "C"
