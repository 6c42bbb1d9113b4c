// webfetch_url_fuzz.cpp - webfetch.dll's checks of a URL and of a redirect
// from it, on arbitrary bytes: the input is a URL, a newline, and the
// Location of a redirect. Whatever is taken must hold what Get promises: a
// host of one of the three forms, a path that starts with '/' and carries no
// space, control, fragment or byte above 0x7F, a redirect that stays on the
// same host and has no dot segments left; and taking the result again must
// give the same target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webfetch/abi.h"
#include "webfetch/host_syntax.h"
#include "webfetch/request.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool sameTarget(const webfetch::Target& a, const webfetch::Target& b) {
  return a.urlHost == b.urlHost && a.connectHost == b.connectHost &&
         a.pathAndQuery == b.pathAndQuery;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    x = (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x;
    y = (y >= 'A' && y <= 'Z') ? static_cast<char>(y - 'A' + 'a') : y;
    if (x != y) {
      return false;
    }
  }
  return true;
}

void checkTarget(const webfetch::Target& target) {
  check(webfetch::isUrlHost(target.urlHost));
  const bool bracketed = target.urlHost[0] == '[';
  check(bracketed ? webfetch::isIpv6Address(target.connectHost)
                  : target.connectHost == target.urlHost);
  check(!target.pathAndQuery.empty() && target.pathAndQuery[0] == '/');
  for (unsigned char c : target.pathAndQuery) {
    check(c > 0x20 && c < 0x7F && c != '#');
  }
  webfetch::Target again;
  check(webfetch::parseHttpUrl("http://" + target.urlHost + target.pathAndQuery, again));
  check(sameTarget(target, again));
}

void checkNoDotSegments(const std::string& pathAndQuery) {
  const std::string path = pathAndQuery.substr(0, pathAndQuery.find('?'));
  const std::string framed = path + "/";
  check(framed.find("/./") == std::string::npos && framed.find("/../") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string url = input.substr(0, newline);
  const std::string location = newline == std::string::npos ? "" : input.substr(newline + 1);

  webfetch::Target target;
  const bool taken = webfetch::parseHttpUrl(url, target);
  if (url.find('\0') == std::string::npos) {
    // The record's check of the same URL agrees with the parse.
    webfetch::FetchRequest record;
    std::memset(&record, 0, sizeof record);
    record.url = url.c_str();
    record.port = 80;
    record.extraText = "";
    record.outFile = "response.tmp";
    webfetch::Request request;
    check((webfetch::readRequest(record, request) == 0) == taken);
  }
  if (!taken) {
    return 0;
  }
  checkTarget(target);

  webfetch::Target next;
  if (webfetch::redirectTarget(target, 80, location, next)) {
    checkTarget(next);
    check(equalIgnoringCase(next.urlHost, target.urlHost));
    checkNoDotSegments(next.pathAndQuery);
    // The redirect's own URL leads where it already is.
    webfetch::Target same;
    check(webfetch::redirectTarget(next, 80, "http://" + next.urlHost + next.pathAndQuery, same));
    check(sameTarget(next, same));
  }
  return 0;
}
