// fetch_result.cpp - what a return of "Get" other than 200 means to a caller
// of nox::httpAccess: the row of webfetch's code table, which the sibling
// library and the fetch share.
#include "http/fetch_helpers.h"
#include "webfetch/webfetch_codes.h"

namespace nox {

int mapFetchResult(int code) {
  const webfetch::CodeInfo* row = webfetch::findCode(code);
  return row != nullptr ? row->httpAccess : webfetch::kUnlistedResult;
}

}  // namespace nox
