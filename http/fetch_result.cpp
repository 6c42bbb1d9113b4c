// fetch_result.cpp - what a return of "Get" other than 200 means to a caller
// of nox::httpAccess.
#include "http/fetch_helpers.h"

namespace nox {
namespace {

// One row per value that "Get" may return: an HTTP status of the reply, or a
// negative failure code of webfetch.dll itself; one line per result, in the
// order of the product's mapping table. Anything not listed maps to
// kUnlistedResult.
struct FetchResultRow {
  int returned;  // what "Get" returned
  int result;    // what nox::httpAccess returns for it
};

// clang-format off
static const FetchResultRow kFetchResults[] = {
    {400, -12},
    {407, -10},
    {500, -6}, {501, -6}, {502, -6}, {503, -6}, {504, -6},
    {-1, -21}, {-2, -21},
    {-3, -3},
    {-4, -4}, {-5, -4},
    {-6, -5},
    {-7, -6},
    {-8, -22},
    {-9, -10},
    {-10, -7},
    {-11, -10},
    {-12, -11},
    {-13, -8},
    {-14, -23},
};  // kFetchResults[i]: the i-th value that "Get" may return and its result
// clang-format on

// Other statuses (401, 404, 505 ...), zero, other positive values and codes
// below -14.
constexpr int kUnlistedResult = -11;

}  // namespace

int mapFetchResult(int code) {
  for (const FetchResultRow& row : kFetchResults) {
    if (row.returned == code) {
      return row.result;
    }
  }
  return kUnlistedResult;
}

}  // namespace nox
