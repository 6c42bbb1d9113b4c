// webfetch.cpp - the export "Get": checks the record, follows the redirects
// that stay on the same host, and leaves the final body in outFile.
#include "webfetch.h"

#include <cstdio>
#include <string>

#include "request.h"
#include "transport.h"
#include "webfetch_codes.h"

namespace {

constexpr int kMaxRedirects = 5;

bool isRedirect(std::int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET into a freshly truncated outFile.
std::int32_t getOnce(const webfetch::Request& request, const webfetch::Target& target,
                     std::string& location, const webfetch::Deadline& deadline) {
  std::FILE* body = std::fopen(request.outFile.c_str(), "wb");
  if (!body) {
    return webfetch::kFileOpenFailed;
  }
  std::int32_t result = webfetch::transportGet(request, target, body, location, deadline);
  if (std::fclose(body) != 0 && result == 200) {
    result = webfetch::kFileWriteFailed;
  }
  return result;
}

std::int32_t fetch(const nox::FetchRequest& record) {
  webfetch::Request request;
  std::int32_t refused = webfetch::readRequest(record, request);
  if (refused != 0) {
    return refused;
  }

  // One limit for the whole call: each redirect followed spends from it.
  const webfetch::Deadline deadline(request.limits.totalMs);
  webfetch::Target target = request.target;
  for (int hop = 0;; ++hop) {
    std::string location;
    std::int32_t status = getOnce(request, target, location, deadline);
    if (!isRedirect(status) || hop == kMaxRedirects) {
      return status;
    }
    webfetch::Target next;
    if (!webfetch::redirectTarget(target, request.port, location, next)) {
      return status;
    }
    target = next;
  }
}

}  // namespace

extern "C" std::int32_t Get(nox::FetchRequest* request, std::int32_t, std::int32_t) noexcept {
  if (!request) {
    return webfetch::kBadRequest;
  }
  try {
    return fetch(*request);
  } catch (...) {
    // Nothing may leave a plain C export; an allocation failure is the only
    // exception that can arise here (the HTTP stack's callbacks catch their
    // own and end the transfer).
    return webfetch::kStackUnavailable;
  }
}
