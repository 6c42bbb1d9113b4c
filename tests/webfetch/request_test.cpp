// webfetch.dll's checks of URLs and hosts, without any HTTP stack: the table
// of hosts in host_cases.txt (whose addresses check_host_cases.py holds
// against Python's ipaddress module) and the redirects built on them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "request.h"
#include "webfetch/host_syntax.h"

namespace {

struct HostCase {
  int line;
  bool ok;
  std::string host;
};

// Yields an empty list when the table can't be opened, since getline then fails at once. Binary
// mode keeps each host's bytes as the file has them, so a carriage return before the newline would
// become part of the host.
std::vector<HostCase> readHostCases() {
  std::vector<HostCase> cases;
  const char* path = std::getenv("NOX_HOST_CASES");
  std::ifstream in(path ? path : "host_cases.txt", std::ios::binary);
  std::string text;
  // Counts skipped blank and comment lines too, so that a failure's trace gives the line number in
  // the file.
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') {
      continue;
    }
    const std::size_t space = text.find(' ');
    // Splits at the first space only, so a host may itself hold spaces: "ok example.com" gives
    // true and "example.com", while any other first word gives false.
    cases.push_back({line, text.compare(0, space, "ok") == 0, text.substr(space + 1)});
  }
  return cases;
}

// "[::1]" has 5 characters, so 3 are kept from index 1: "::1". Called only for accepted hosts,
// where a leading bracket has its closing one.
std::string withoutBrackets(const std::string& host) {
  return host[0] == '[' ? host.substr(1, host.size() - 2) : host;
}

TEST(WebfetchHosts, EachHostIsTakenOrRefusedAsTheTableSays) {
  const std::vector<HostCase> cases = readHostCases();
  ASSERT_GT(cases.size(), 100u) << "host_cases.txt not found (NOX_HOST_CASES)";
  for (const HostCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "host_cases.txt:" << c.line << " " << c.host);
    EXPECT_EQ(webfetch::isUrlHost(c.host), c.ok);
    // The host must end correctly before a path, a port, a query and the end of the URL.
    for (const char* tail : {"/x", ":8080/x", "?q", ""}) {
      webfetch::Target target;
      EXPECT_EQ(webfetch::parseHttpUrl("http://" + c.host + tail, target), c.ok) << tail;
      if (c.ok) {
        EXPECT_EQ(target.urlHost, c.host);
        EXPECT_EQ(target.connectHost, withoutBrackets(c.host));
      }
    }
  }
}

TEST(WebfetchHosts, RedirectsCheckTheirHostsTheSameWay) {
  webfetch::Target current;
  // A refused host can't form a base URL of its own, so those cases redirect from this one.
  ASSERT_TRUE(webfetch::parseHttpUrl("http://example.com/a/b", current));
  for (const HostCase& c : readHostCases()) {
    SCOPED_TRACE(testing::Message() << "host_cases.txt:" << c.line << " " << c.host);
    webfetch::Target base, next;
    if (c.ok) {
      // To the same host, spelled in another case: followed.
      ASSERT_TRUE(webfetch::parseHttpUrl("http://" + c.host + "/a", base));
      std::string upper = c.host;
      for (char& ch : upper) {
        ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
      }
      // The base names no port; the 80 passed in matches the explicit ":80".
      EXPECT_TRUE(webfetch::redirectTarget(base, 80, "http://" + upper + ":80/b", next));
      EXPECT_TRUE(webfetch::redirectTarget(base, 80, "//" + c.host + "/b", next));
    } else {
      // A refused host is never reached by a redirect either.
      EXPECT_FALSE(webfetch::redirectTarget(current, 80, "http://" + c.host + "/b", next));
      EXPECT_FALSE(webfetch::redirectTarget(current, 80, "//" + c.host + "/b", next));
    }
  }
}

TEST(WebfetchHosts, AddressFormsAreNotTakenForEachOther) {
  EXPECT_TRUE(webfetch::isIpv4Address("192.168.1.1"));
  EXPECT_FALSE(webfetch::isIpv4Address("::1"));
  EXPECT_TRUE(webfetch::isIpv6Address("::1"));
  EXPECT_FALSE(webfetch::isIpv6Address("[::1]"));
  EXPECT_FALSE(webfetch::isIpv6Address("192.168.1.1"));
  EXPECT_FALSE(webfetch::isRegisteredName("[::1]"));
  // The last label, "1", is numeric, so the name passes only because the whole text is an IPv4
  // address.
  EXPECT_TRUE(webfetch::isRegisteredName("192.168.1.1"));  // resolvers take it as the address
}

}  // namespace
