// fetch_result.cpp - what a return of "Get" other than 200 means to a caller
// of nox::httpAccess. The mapping is nox's own: the sibling's codes come from
// the contract (webfetch/abi.h), and the switch over them names every one, so
// that a new code does not build (-Wswitch) until it is mapped here.
#include "http/cgi_HTTPAccess.h"
#include "http/fetch_helpers.h"
#include "webfetch/abi.h"

namespace nox {

namespace {

HttpAccessResult mapSiblingCode(webfetch::Code code) {
  switch (code) {
    case webfetch::kFileOpenFailed:
    case webfetch::kFileWriteFailed:
      return kHttpAccessFileFailed;
    case webfetch::kBadRequest:
      return kHttpAccessBadUrl;
    case webfetch::kHostNotFound:
    case webfetch::kProxyNotFound:
      return kHttpAccessHostNotFound;
    case webfetch::kConnectFailed:
      return kHttpAccessConnectFailed;
    case webfetch::kBadReply:
      return kHttpAccessServerError;
    case webfetch::kSendFailed:
      return kHttpAccessSendFailed;
    case webfetch::kProxyAuthFailed:
    case webfetch::kProxyConnectFailed:
      return kHttpAccessProxyFailed;
    case webfetch::kTimeout:
      return kHttpAccessTimeout;
    case webfetch::kOtherFailure:
    case webfetch::kReplyTooLarge:
      return kHttpAccessOtherFailure;
    case webfetch::kReceiveFailed:
      return kHttpAccessReceiveFailed;
    case webfetch::kStackUnavailable:
      return kHttpAccessStackUnavailable;
  }
  return kHttpAccessOtherFailure;
}

}  // namespace

int mapFetchResult(int code) {
  switch (code) {
    case 400:
      return kHttpAccessHttpBadRequest;
    case 407:
      return kHttpAccessProxyFailed;
    case 500:
    case 501:
    case 502:
    case 503:
    case 504:
      return kHttpAccessServerError;
    default:
      break;
  }
  // A code of the sibling (an enum with a fixed type holds every int32
  // value; codeName tells the named ones).
  const auto sibling = static_cast<webfetch::Code>(code);
  if (code < 0 && webfetch::codeName(sibling) != nullptr) {
    return mapSiblingCode(sibling);
  }
  // Other statuses (401, 404, 505 ...), zero and other positive values, and
  // negative values that are no code of the sibling.
  return kHttpAccessOtherFailure;
}

}  // namespace nox
