// webfetch.cpp - the export "Get": checks the record, follows the redirects
// that stay on the same host, and leaves the final body in outFile.
#include "webfetch.h"

#include <cstdio>
#include <string>

#include "body_file.h"
#include "request.h"
#include "residence.h"
#include "transport.h"
#include "webfetch/abi.h"

namespace {

constexpr int kMaxRedirects = 5;

bool isRedirect(std::int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Follows the redirects that stay on the same host; each reply's body goes
// into `file` in place of the one before, so the last one is left there.
std::int32_t followRedirects(const webfetch::Request& request, webfetch::BodyFile& file) {
  // One limit for the whole call: each redirect followed spends from it.
  const webfetch::Deadline deadline(request.limits.totalMs);
  webfetch::Target target = request.target;
  for (int hop = 0;; ++hop) {
    std::int32_t emptied = file.startReply();
    if (emptied != 0) {
      return emptied;
    }
    std::string location;
    std::int32_t status = webfetch::transportGet(request, target, file.get(), location, deadline);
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

std::int32_t fetch(const webfetch::FetchRequest& record) {
  webfetch::Request request;
  std::int32_t refused = webfetch::readRequest(record, request);
  if (refused != 0) {
    return refused;
  }
  webfetch::BodyFile file;
  std::int32_t opened = file.open(request.outFile);
  if (opened != 0) {
    return opened;
  }
  std::int32_t status = followRedirects(request, file);
  std::int32_t closed = file.close();
  return closed != 0 && status == 200 ? closed : status;
}

}  // namespace

// The export has the contract's type: the address of Get converts to the
// pointer that the fetch calls through only when the return and every
// parameter agree (its noexcept aside, which the fetch does not rely on).
[[maybe_unused]] constexpr webfetch::GetFunction* kGetHasTheContractsType = &Get;

extern "C" std::int32_t Get(webfetch::FetchRequest* request, std::int32_t, std::int32_t) noexcept {
  webfetch::stayResident();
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
