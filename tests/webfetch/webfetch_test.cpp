// webfetch.dll over the platform's real HTTP stack, against the local peers
// of http_test_server.py: an origin server, a proxy that asks for Basic
// credentials, a server that never answers and a port without a server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/testing/test_platform.h"
#include "webfetch.h"
#include "webfetch/abi.h"

namespace {

namespace fs = std::filesystem;

const char kOkBody[] = "hello from the origin\n";
const char kProxyHost[] = "127.0.0.01";
const char kProxyUser[] = "proxyuser";
const char kProxyPassword[] = "proxy-secret";

int portFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : 0;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets one variable of the environment for the life of a scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value)
      : name_(name), saved_(nox::testing::getEnvironment(name)) {
    nox::testing::setEnvironment(name_, value);
  }
  ~ScopedEnvironment() { nox::testing::setEnvironment(name_, saved_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::string saved_;
};

// Get's result and how long the call took.
struct Timed {
  std::int32_t result;
  long milliseconds;
};

Timed timedGet(webfetch::FetchRequest& record) {
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t result = Get(&record, 0, 0);
  const auto spent = std::chrono::steady_clock::now() - start;
  return {result,
          static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count())};
}

void copyField(char (&field)[webfetch::kTextField], const char* text) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, text, sizeof field - 1);
}

class WebfetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    httpPort = portFromEnvironment("NOX_TEST_HTTP_PORT");
    proxyPort = portFromEnvironment("NOX_TEST_PROXY_PORT");
    silentPort = portFromEnvironment("NOX_TEST_SILENT_PORT");
    closedPort = portFromEnvironment("NOX_TEST_CLOSED_PORT");
    ASSERT_GT(httpPort, 0) << "run through tests/support/http_test_server.py";
    const char* data = std::getenv("NOX_TEST_DATA");
    folder = fs::path(data ? data : "testdata-webfetch") /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    outPath = (folder / "response.tmp").string();
    std::ofstream(outPath, std::ios::binary).close();  // the fetch's empty file
  }

  // The record as nox::httpAccess fills it for a direct call.
  webfetch::FetchRequest direct(const std::string& path, int port) {
    url = "http://127.0.0.1" + path;
    webfetch::FetchRequest record;
    std::memset(&record, 0, sizeof record);
    record.url = url.c_str();
    record.port = port;
    record.extraText = "";
    record.outFile = outPath.c_str();
    record.options = webfetch::kOptionsBase;
    return record;
  }

  webfetch::FetchRequest viaProxy(const std::string& path, int proxy, const char* user,
                                  const char* password, bool answer) {
    webfetch::FetchRequest record = direct(path, httpPort);
    record.extraOn = 1;
    // The proxy's address spelled unlike the server's: Wine's WinHTTP takes a
    // proxy with the server's own host text for no proxy and sends it the
    // bare path instead of the whole URL.
    record.extraText = kProxyHost;
    record.extraNumber = proxy;
    copyField(record.textC, user);
    copyField(record.textD, password);
    if (answer) {
      record.options |= webfetch::kOptionProxyAuth;
    }
    return record;
  }

  std::string body() const { return readFile(outPath); }

  int httpPort = 0, proxyPort = 0, silentPort = 0, closedPort = 0;
  fs::path folder;
  std::string outPath;
  std::string url;
};

TEST_F(WebfetchTest, ReturnsTheStatusAndWritesTheBody) {
  struct Case {
    const char* path;
    std::int32_t status;
    std::string body;
  };
  const Case cases[] = {
      {"/ok", 200, kOkBody},
      {"/empty", 200, ""},
      {"/binary", 200, std::string("before\0after\0\xff\xfe end", 19)},
      {"/ok?x=1&y=%20", 200, kOkBody},
      {"/ok#fragment", 200, kOkBody},
      {"/nothing-here", 404, "not found\n"},
      {"/error500", 500, "server error\n"},
      // Redirects on the same host are followed, others are returned.
      {"/redirect-same", 200, kOkBody},
      // The redirect's 12 KB body is gone; only the page it led to is left.
      {"/redirect-long-body", 200, kOkBody},
      {"/dir/redirect-relative", 200, kOkBody},
      {"/redirect-other-host", 302, "moved\n"},
      {"/redirect-other-port", 302, "moved\n"},
      {"/redirect-https", 302, "moved\n"},
      {"/redirect-loop", 302, "again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    webfetch::FetchRequest record = direct(c.path, httpPort);
    EXPECT_EQ(Get(&record, 0, 0), c.status);
    EXPECT_EQ(body(), c.body);
  }
}

TEST_F(WebfetchTest, WritesIntoTheFetchsEmptyFileWithoutCuttingIt) {
  // A reply without a body leaves the empty file as it was, down to its
  // time of last change: the file was opened without being cut.
  const fs::file_time_type old = fs::last_write_time(outPath) - std::chrono::hours(24);
  fs::last_write_time(outPath, old);
  webfetch::FetchRequest empty = direct("/empty", httpPort);
  EXPECT_EQ(Get(&empty, 0, 0), 200);
  EXPECT_EQ(body(), "");
  EXPECT_TRUE(fs::last_write_time(outPath) == old) << "the file was cut";

  // A file that already holds more than the reply is cut to the reply.
  std::ofstream(outPath, std::ios::binary) << std::string(5000, 'o');
  webfetch::FetchRequest ok = direct("/ok", httpPort);
  EXPECT_EQ(Get(&ok, 0, 0), 200);
  EXPECT_EQ(body(), kOkBody);
  // And a missing one is made.
  fs::remove(outPath);
  EXPECT_EQ(Get(&ok, 0, 0), 200);
  EXPECT_EQ(body(), kOkBody);
}

TEST_F(WebfetchTest, SendsThePathToTheRecordsPort) {
  // The port in the record wins over one written in the URL.
  webfetch::FetchRequest record = direct(":1/ok", httpPort);
  EXPECT_EQ(Get(&record, 0, 0), 200);
  EXPECT_EQ(body(), kOkBody);
  // The path goes out as given, dot segments too; bytes of 0x80 and above
  // percent-encoded, and never a fragment.
  webfetch::FetchRequest echo = direct("/echo?q=caf\xe9&p=/a/../b#part", httpPort);
  EXPECT_EQ(Get(&echo, 0, 0), 200);
  EXPECT_EQ(body().find("GET /echo?q=caf%E9&p=/a/../b HTTP/1.1\n"), 0u) << body();
}

TEST_F(WebfetchTest, RefusesBadRequestsWithoutTouchingTheFile) {
  const char* const urls[] = {
      "http://127.0.0.1/a b",
      "http://127.0.0.1/a\tb",
      "http://127.0.0.1/a\r\nX: 1",
      "http://127.0.0.1/\x7f",
      "https://127.0.0.1/ok",
      "ftp://127.0.0.1/ok",
      "127.0.0.1/ok",
      "http:///ok",
      "http://user:pw@127.0.0.1/ok",
      "http://[::1/ok",
      "http://127.0.0.1:99999/ok",
      "http://127.0.0.1:x/ok",
  };
  std::ofstream(outPath, std::ios::binary) << "untouched";
  for (const char* bad : urls) {
    SCOPED_TRACE(bad);
    webfetch::FetchRequest record = direct("", httpPort);
    record.url = bad;
    EXPECT_EQ(Get(&record, 0, 0), webfetch::kBadRequest);
  }
  for (int port : {0, -1, 65536}) {
    SCOPED_TRACE(port);
    webfetch::FetchRequest record = direct("/ok", port);
    EXPECT_EQ(Get(&record, 0, 0), webfetch::kBadRequest);
  }
  webfetch::FetchRequest noUrl = direct("/ok", httpPort);
  noUrl.url = nullptr;
  EXPECT_EQ(Get(&noUrl, 0, 0), webfetch::kBadRequest);
  EXPECT_EQ(Get(nullptr, 0, 0), webfetch::kBadRequest);
  // A user or password field without its terminator is not read past.
  webfetch::FetchRequest unterminated = viaProxy("/ok", proxyPort, kProxyUser, "", true);
  std::memset(unterminated.textD, 'x', sizeof unterminated.textD);
  EXPECT_EQ(Get(&unterminated, 0, 0), webfetch::kBadRequest);
  EXPECT_EQ(body(), "untouched");
}

TEST_F(WebfetchTest, ReportsAPortWithoutAServer) {
  webfetch::FetchRequest closed = direct("/ok", closedPort);
  EXPECT_EQ(Get(&closed, 0, 0), webfetch::kConnectFailed);
}

TEST_F(WebfetchTest, CutsOffAServerThatNeverAnswers) {
  // The receive limit (1 s in this test's environment) cuts the wait off.
  webfetch::FetchRequest silent = direct("/ok", silentPort);
  EXPECT_EQ(Get(&silent, 0, 0), webfetch::kTimeout);
}

TEST_F(WebfetchTest, CutsOffABodyThatNeverEnds) {
  // The body limit in this test's environment: 1 MiB.
  webfetch::FetchRequest endless = direct("/endless", httpPort);
  EXPECT_EQ(Get(&endless, 0, 0), webfetch::kReplyTooLarge);
  EXPECT_LE(body().size(), 1024u * 1024u);
  // One byte every 0.2 s keeps the receive limit from running out; the limit
  // for the whole request, 2 s here only, cuts it off.
  const char kTotalLimit[] = "WEBFETCH_TOTAL_TIMEOUT_MS";
  const std::string saved = nox::testing::getEnvironment(kTotalLimit);
  nox::testing::setEnvironment(kTotalLimit, "2000");
  webfetch::FetchRequest dribble = direct("/dribble", httpPort);
  EXPECT_EQ(Get(&dribble, 0, 0), webfetch::kTimeout);
  nox::testing::setEnvironment(kTotalLimit, saved);
}

TEST_F(WebfetchTest, HoldsTheReceiveLimitToTheMillisecond) {
  // 250 ms without a piece of the reply: a server that never answers, and
  // one that sends a byte every 200 ms (each piece starts the wait afresh).
  // A limit kept in whole seconds would wait at least a second.
  ScopedEnvironment receive("WEBFETCH_RECEIVE_TIMEOUT_MS", "250");
  webfetch::FetchRequest silent = direct("/ok", silentPort);
  const Timed cut = timedGet(silent);
  EXPECT_EQ(cut.result, webfetch::kTimeout);
  EXPECT_GE(cut.milliseconds, 240);
  EXPECT_LT(cut.milliseconds, 900);

  ScopedEnvironment total("WEBFETCH_TOTAL_TIMEOUT_MS", "1100");
  webfetch::FetchRequest dribble = direct("/dribble", httpPort);
  const Timed slow = timedGet(dribble);
  EXPECT_EQ(slow.result, webfetch::kTimeout);
  EXPECT_GE(slow.milliseconds, 1000) << "the receive limit ran out between pieces";
  EXPECT_LT(slow.milliseconds, 1800);
}

TEST_F(WebfetchTest, OneDeadlineHoldsForTheWholeCallRedirectsIncluded) {
  // Four redirects and the page, each answered after 0.4 s: 2 s in all.
  webfetch::FetchRequest record = direct("/slow-redirect/4", httpPort);
  {
    ScopedEnvironment total("WEBFETCH_TOTAL_TIMEOUT_MS", "1000");
    const Timed cut = timedGet(record);
    EXPECT_EQ(cut.result, webfetch::kTimeout);
    EXPECT_GE(cut.milliseconds, 950);
    EXPECT_LT(cut.milliseconds, 1600);
  }
  ScopedEnvironment total("WEBFETCH_TOTAL_TIMEOUT_MS", "6000");
  const Timed whole = timedGet(record);
  EXPECT_EQ(whole.result, 200);
  EXPECT_EQ(body(), kOkBody);
  EXPECT_GE(whole.milliseconds, 1900);
}

TEST_F(WebfetchTest, RefusesHeadersBeyondTheLimit) {
  // 1000 header lines of 100 bytes: more than the 64 KiB of one reply.
  webfetch::FetchRequest many = direct("/many-headers", httpPort);
  EXPECT_EQ(Get(&many, 0, 0), webfetch::kBadReply);
#if !defined(_WIN32)
  // One line of 1 MiB (Wine's WinHTTP does not refuse it).
  webfetch::FetchRequest huge = direct("/huge-header", httpPort);
  EXPECT_EQ(Get(&huge, 0, 0), webfetch::kBadReply);
#endif
}

TEST_F(WebfetchTest, ReportsAFileThatCannotBeOpened) {
  std::string missing = (folder / "no-such-folder" / "response.tmp").string();
  webfetch::FetchRequest record = direct("/ok", httpPort);
  record.outFile = missing.c_str();
  EXPECT_EQ(Get(&record, 0, 0), webfetch::kFileOpenFailed);
}

TEST_F(WebfetchTest, GoesThroughTheProxyAndAnswersItsChallenge) {
  webfetch::FetchRequest answered = viaProxy("/ok", proxyPort, kProxyUser, kProxyPassword, true);
  EXPECT_EQ(Get(&answered, 0, 0), 200);
  EXPECT_EQ(body(), kOkBody);

  // The proxy does not forward its own credentials: the server sees none.
  webfetch::FetchRequest echo = viaProxy("/echo", proxyPort, kProxyUser, kProxyPassword, true);
  EXPECT_EQ(Get(&echo, 0, 0), 200);
  EXPECT_EQ(body().find(kProxyPassword), std::string::npos);
  EXPECT_EQ(body().find("GET /echo"), 0u);

  // Without bit 0x04 the challenge is not answered: the proxy's 407 is returned.
  webfetch::FetchRequest unanswered = viaProxy("/ok", proxyPort, kProxyUser, kProxyPassword, false);
  EXPECT_EQ(Get(&unanswered, 0, 0), 407);
  webfetch::FetchRequest noUser = viaProxy("/ok", proxyPort, "", "", true);
  EXPECT_EQ(Get(&noUser, 0, 0), 407);

  webfetch::FetchRequest wrong = viaProxy("/ok", proxyPort, kProxyUser, "wrong", true);
  EXPECT_EQ(Get(&wrong, 0, 0), webfetch::kProxyAuthFailed);

  webfetch::FetchRequest noProxy = viaProxy("/ok", closedPort, kProxyUser, kProxyPassword, true);
  EXPECT_EQ(Get(&noProxy, 0, 0), webfetch::kProxyConnectFailed);
}

TEST_F(WebfetchTest, UsesTheProxyOnlyWhenExtraOnIsOne) {
  for (int extraOn : {0, 2, -1}) {
    SCOPED_TRACE(extraOn);
    webfetch::FetchRequest record = viaProxy("/ok", closedPort, kProxyUser, kProxyPassword, true);
    record.extraOn = extraOn;
    EXPECT_EQ(Get(&record, 0, 0), 200);
  }
  webfetch::FetchRequest badProxy = viaProxy("/ok", proxyPort, kProxyUser, kProxyPassword, true);
  badProxy.extraText = "127.0.0.1 x";
  EXPECT_EQ(Get(&badProxy, 0, 0), webfetch::kBadRequest);
  badProxy.extraText = kProxyHost;
  badProxy.extraNumber = 0;
  EXPECT_EQ(Get(&badProxy, 0, 0), webfetch::kBadRequest);
}

// Every own code from -1 down to the last has a name, each its own; the
// values around them are no code.
TEST(WebfetchCodes, EachCodeHasANameOfItsOwn) {
  std::set<std::string> names;
  for (std::int32_t code = webfetch::kFileOpenFailed; code >= webfetch::kReplyTooLarge; --code) {
    const char* name = webfetch::codeName(static_cast<webfetch::Code>(code));
    ASSERT_NE(name, nullptr) << code;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  for (std::int32_t value : {0, 200, 404, webfetch::kReplyTooLarge - 1}) {
    EXPECT_EQ(webfetch::codeName(static_cast<webfetch::Code>(value)), nullptr) << value;
  }
}

}  // namespace
