// fetch_c_test.cpp - nox_fetch against a double of webfetch.dll: the
// response struct tells what httpAccess cannot (an upstream status, the
// length of a body with zero bytes in it, the failed step and its system
// error), every result of the fetch comes out of it with its text, and it
// fetches as httpAccess does.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "capi/nox.h"
#include "http/cgi_HTTPAccess.h"
#include "http/fetch_helpers.h"
#include "nox_version.h"
#include "platform/testing/test_platform.h"
#include "support/system_call_faults.h"
#include "support/fetch_fixture.h"
#include "support/log_capture/log_capture.h"
#include "webfetch/abi.h"

namespace nox {
namespace {

using testing::InstallFolder;

// One capture shared by every FetchCTest test. It is null until LogEnvironment::SetUp has run, and
// the fixture uses it without a null check, so the environment has to be registered before the
// tests start.
testing::LogCapture* g_log = nullptr;

class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_log = new testing::LogCapture(); }
  void TearDown() override { delete g_log; }
};
// Initialised before main, so the environment is in place when the tests run. GoogleTest owns the
// object from here on and deletes it; the pointer must not be deleted by hand.
const ::testing::Environment* const kLogEnvironment =
    ::testing::AddGlobalTestEnvironment(new LogEnvironment);

// Structs with their sizes set and all else zero, as a C caller's
// `= {sizeof(...)}` makes them.
nox_fetch_request emptyRequest() {
  nox_fetch_request request{};
  request.size = sizeof request;
  return request;
}
nox_fetch_response emptyResponse() {
  nox_fetch_response response{};
  response.size = sizeof response;
  return response;
}

// One nox_fetch; the body copied out and released.
struct Fetched {
  // Kept apart from response.result so that a test can check that the return value and the struct
  // agree.
  int returned = 0;
  nox_fetch_response response{};
  std::string body;
};

// Performs one fetch, always to port 8080, and brings the outcome back by value. On failure the
// body pointer stays null and `body` stays empty.
Fetched fetchC(const char* host = "srv01", const char* path = "/index.html") {
  nox_fetch_request request = emptyRequest();
  request.host = host;
  request.port = 8080;
  request.path = path;
  Fetched out;
  out.response.size = sizeof(nox_fetch_response);
  out.returned = nox_fetch(&request, &out.response);
  if (out.response.body != nullptr) {
    // One byte more than the length, to bring along the zero byte after the body: a body of 6
    // bytes gives a string of 7.
    out.body.assign(out.response.body, out.response.body_length + 1);
    // The struct returned below still holds this pointer, now released. Tests may compare it with
    // null, but must read the bytes from `body`.
    nox_free(out.response.body);
  }
  return out;
}

class FetchCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // listening capture.
    ASSERT_TRUE(g_log->listening()) << g_log->error();
    testing::clearDebugSwitch();
  }
};

TEST_F(FetchCTest, UpstreamStatusIsHandedOutBesideTheResult) {
  InstallFolder install("capi-status", testing::kRecordingDouble);
  testing::HeldDouble held(install.libraryPath());
  ASSERT_TRUE(held.ready());
  struct Case {
    int returned;  // what "Get" returns
    int status;    // http_status
    int code;      // webfetch_code
  };
  // A positive value belongs in http_status, a negative one in webfetch_code, and 0 leaves both at
  // 0. So 404 gives 404 and 0, while -6 gives 0 and -6.
  const Case cases[] = {{404, 404, 0}, {401, 401, 0}, {503, 503, 0}, {505, 505, 0},
                        {400, 400, 0}, {-6, 0, -6},   {-12, 0, -12}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returned);
    // The double is given text for every case, yet the checks below want a null body: what comes
    // with a failed fetch is not handed out.
    held.script(c.returned, "not found here");
    const Fetched f = fetchC();
    EXPECT_EQ(f.returned, mapFetchResult(c.returned));
    EXPECT_EQ(f.response.result, f.returned);
    EXPECT_EQ(f.response.http_status, c.status);
    EXPECT_EQ(f.response.webfetch_code, c.code);
    EXPECT_EQ(f.response.body, nullptr);
    EXPECT_EQ(f.response.body_length, 0u);
    EXPECT_EQ(f.response.failed_step, NOX_STEP_WEBFETCH);
    EXPECT_EQ(f.response.system_error, 0u);
  }
  // Checked once after all the rounds: a temporary file left behind by any of the failed fetches
  // would still show up here.
  EXPECT_TRUE(install.tempEntries().empty());
}

TEST_F(FetchCTest, BodyIsHandedOutWholeWithItsLength) {
  InstallFolder install("capi-body", testing::kRecordingDouble);
  testing::HeldDouble held(install.libraryPath());
  ASSERT_TRUE(held.ready());
  // The explicit length 6 keeps the whole literal; without it the string would end at the first
  // zero byte, after "a". The last body puts its zero byte at offset 5000 of 5005, so cutting at a
  // zero would lose "tail".
  const std::string bodies[] = {std::string("a\0b\0\0c", 6), std::string(1, '\0'), "",
                                std::string(5000, 'x') + std::string(1, '\0') + "tail"};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.size());
    held.script(200, body);
    const Fetched f = fetchC();
    ASSERT_EQ(f.returned, NOX_OK);
    EXPECT_EQ(f.response.http_status, 200);
    EXPECT_EQ(f.response.failed_step, NOX_STEP_NONE);
    EXPECT_EQ(f.response.body_length, body.size());
    // The bytes, then the zero byte that follows them.
    EXPECT_TRUE(f.body == body + std::string(1, '\0'));
  }
}

TEST_F(FetchCTest, TempFolderThatCannotBeWrittenNamesItsSystemError) {
  InstallFolder install("capi-notemp", testing::kRecordingDouble);
  testing::HeldDouble held(install.libraryPath());
  ASSERT_TRUE(held.ready());
  // A file where the Temp folder belongs: nothing can be written there,
  // whoever runs the test (root included).
  ASSERT_TRUE(testing::writeFileBytes(install.tempFolder(), "not a folder"));
  const Fetched f = fetchC();
  EXPECT_EQ(f.returned, NOX_FILE_FAILED);
  EXPECT_EQ(f.response.failed_step, NOX_STEP_TEMP_FILE);
  // ERROR_PATH_NOT_FOUND, or ERROR_DIRECTORY where the system says that the
  // path names no folder.
  EXPECT_TRUE(f.response.system_error == 3 || f.response.system_error == 267)
      << f.response.system_error;
  // The double was never called: the fetch gives up on the response file before it reaches "Get".
  EXPECT_EQ(held.calls(), 0);
  EXPECT_STREQ(nox_result_text(f.returned), "response file failed");
}

// Each block has an InstallFolder of its own, destroyed at the end of the block, so one broken
// set-up does not carry over into the next.
TEST_F(FetchCTest, FailedStepsBeforeGet) {
  {
    SCOPED_TRACE("no library");
    InstallFolder install("capi-nolib", "");
    const Fetched f = fetchC();
    EXPECT_EQ(f.returned, NOX_NO_LIBRARY);
    EXPECT_EQ(f.response.failed_step, NOX_STEP_LOAD_LIBRARY);
    EXPECT_EQ(f.response.system_error, 126u);  // ERROR_MOD_NOT_FOUND
  }
  {
    SCOPED_TRACE("no Get");
    InstallFolder install("capi-noget", testing::kDoubleWithoutGet);
    const Fetched f = fetchC();
    EXPECT_EQ(f.returned, NOX_NO_LIBRARY);
    EXPECT_EQ(f.response.failed_step, NOX_STEP_FIND_EXPORT);
    EXPECT_EQ(f.response.system_error, 127u);  // ERROR_PROC_NOT_FOUND
  }
  {
    SCOPED_TRACE("no install folder");
    testing::InstallFolder install("capi-unregistered", testing::kRecordingDouble);
    install.registerFolderAs("");
    const Fetched f = fetchC();
    EXPECT_EQ(f.returned, NOX_NO_LIBRARY);
    // Only the step is checked here; unlike the two cases above, this one pins no system error.
    EXPECT_EQ(f.response.failed_step, NOX_STEP_INSTALL_FOLDER);
  }
}

// Takes the place of the heapAllocate system call and fails for every size.
void* noMemory(std::size_t) { return nullptr; }

// Gathers each return value in a set, where repeats collapse, and then compares the set with the
// documented list. The comparison works both ways: a documented result that no longer occurs fails
// the test, and so does a new one missing from the list.
TEST_F(FetchCTest, EveryResultOfTheFetchComesOutWithItsText) {
  std::set<int> seen;
  InstallFolder install("capi-codes", testing::kRecordingDouble);
  {
    testing::HeldDouble held(install.libraryPath());
    ASSERT_TRUE(held.ready());
    held.script(200, "body");
    seen.insert(fetchC().returned);
    // Every code of the sibling's, each as the fetch maps it.
    for (std::int32_t code = webfetch::kReplyTooLarge; code <= webfetch::kFileOpenFailed; ++code) {
      // The loop goes up by one from kReplyTooLarge, so it counts on the codes being consecutive
      // between its two ends. A code added outside that range needs the bounds changed.
      SCOPED_TRACE(webfetch::codeName(static_cast<webfetch::Code>(code)));
      held.script(code, "");
      const Fetched f = fetchC();
      EXPECT_EQ(f.returned, mapFetchResult(code));
      seen.insert(f.returned);
    }
    // And the statuses that the fetch names.
    for (std::int32_t status : {400, 404, 407, 500}) {
      held.script(status, "");
      const Fetched f = fetchC();
      EXPECT_EQ(f.returned, mapFetchResult(status));
      // The status itself stays readable even where the result is a mapped value.
      EXPECT_EQ(f.response.http_status, status);
      seen.insert(f.returned);
    }
    // Declared last in the block, so the real allocator is back before the double is let go.
    const testing::ScopedSystemCall<&platform::SystemCalls::heapAllocate> seam(&noMemory);
    const Fetched f = fetchC();
    // The double is still scripted with 500 from the last round, so this step shows that the
    // failed allocation is reported rather than that status.
    EXPECT_EQ(f.response.failed_step, NOX_STEP_ALLOCATE);
    seen.insert(f.returned);
  }
  {
    // `install` is still alive here, so this part counts on the newer folder being the one the
    // fetch looks in.
    InstallFolder none("capi-codes-nolib", "");
    seen.insert(fetchC().returned);
  }
  {
    InstallFolder noTemp("capi-codes-notemp", testing::kRecordingDouble);
    ASSERT_TRUE(testing::writeFileBytes(noTemp.tempFolder(), "not a folder"));
    seen.insert(fetchC().returned);
  }

  // Every result that httpAccess documents, each with a text of its own.
  const std::set<int> documented = {1,   -2,  -3,  -4,  -5,  -6,  -7, -8,
                                    -10, -11, -12, -20, -21, -22, -23};
  EXPECT_EQ(seen, documented);
  std::set<std::string> texts;
  for (int result : seen) {
    const std::string text = nox_result_text(result);
    EXPECT_EQ(text, httpAccessResultText(result));
    EXPECT_NE(text, "unknown result") << result;
    texts.insert(text);
  }
  // Two results with the same text would collapse in `texts` and leave it smaller than the 15
  // results seen.
  EXPECT_EQ(texts.size(), seen.size());
  EXPECT_STREQ(nox_result_text(NOX_BAD_ARGUMENT), "bad argument");
  EXPECT_STREQ(nox_result_text(0), "unknown result");
}

// Sends the same request through nox_fetch and through the C++ fetch, and compares what the double
// recorded for each. One script serves both calls.
TEST_F(FetchCTest, FetchesAsHttpAccessDoes) {
  InstallFolder install("capi-same", testing::kRecordingDouble);
  testing::HeldDouble held(install.libraryPath());
  ASSERT_TRUE(held.ready());
  held.script(200, "same bytes");

  nox_fetch_request request = emptyRequest();
  request.host = "::1";
  request.port = 8081;
  request.path = "/a?b=c";
  request.use_proxy = 1;
  request.proxy_host = "proxy.example";
  request.proxy_port = 3128;
  request.proxy_user = "user";
  request.proxy_password = "secret";
  request.proxy_auth = 1;
  nox_fetch_response response = emptyResponse();
  // Has to be fatal: the string below is built straight from response.body, which a failed fetch
  // leaves null.
  ASSERT_EQ(nox_fetch(&request, &response), NOX_OK);
  const std::string cBody(response.body, response.body_length);
  nox_free(response.body);
  WebfetchDoubleCall fromC{};
  // Read before the C++ fetch below, which becomes the last call in its turn.
  ASSERT_TRUE(held.lastCall(fromC));

  testing::FetchArguments arguments;
  arguments.host = "::1";
  arguments.port = 8081;
  arguments.path = "/a?b=c";
  // The names differ but the values pair up: use_proxy with extraOn, proxy_host with extraText,
  // proxy_port with extraNumber, proxy_user with textC, proxy_password with textD and proxy_auth
  // with extraFlag. A change to one side needs the same change on the other.
  arguments.extraOn = 1;
  arguments.extraText = "proxy.example";
  arguments.extraNumber = 3128;
  arguments.textC = "user";
  arguments.textD = "secret";
  arguments.extraFlag = 1;
  const testing::FetchOutcome cxx = testing::fetch(arguments);
  ASSERT_EQ(cxx.result, 1);
  EXPECT_EQ(cxx.response, cBody);
  WebfetchDoubleCall fromCxx{};
  ASSERT_TRUE(held.lastCall(fromCxx));

  // Compared as text, because the two calls need not have passed the same addresses.
  EXPECT_STREQ(fromC.url, fromCxx.url);
  EXPECT_STREQ(fromC.extraText, fromCxx.extraText);
  // The record's values past its pointers, byte for byte: port, the extra
  // values, the four text fields and the options.
  for (std::size_t at : {offsetof(webfetch::FetchRequest, port), offsetof(webfetch::FetchRequest, extraNumber),
                         offsetof(webfetch::FetchRequest, extraOn)}) {
    EXPECT_EQ(std::memcmp(fromC.record + at, fromCxx.record + at, 4), 0) << "offset " << at;
  }
  // From textA to the end of the record in one comparison, so fields added after it are covered
  // too.
  const std::size_t texts = offsetof(webfetch::FetchRequest, textA);
  EXPECT_EQ(std::memcmp(fromC.record + texts, fromCxx.record + texts, sizeof(webfetch::FetchRequest) - texts),
            0);
}

// No install folder is set up, so the arguments have to be refused before the library is looked
// for; otherwise another result would come back.
TEST_F(FetchCTest, BadArgumentsFetchNothing) {
  nox_fetch_request request = emptyRequest();
  request.host = "srv01";
  request.path = "/";
  nox_fetch_response response = emptyResponse();
  EXPECT_EQ(nox_fetch(nullptr, &response), NOX_BAD_ARGUMENT);
  // Even without a request, a usable response still receives the result.
  EXPECT_EQ(response.result, NOX_BAD_ARGUMENT);
  EXPECT_EQ(nox_fetch(&request, nullptr), NOX_BAD_ARGUMENT);

  // Each case copies the good request and spoils one field, so a refusal can only come from that
  // field.
  nox_fetch_request small = request;
  small.size = sizeof(nox_fetch_request) - 1;
  EXPECT_EQ(nox_fetch(&small, &response), NOX_BAD_ARGUMENT);
  nox_fetch_request noHost = request;
  noHost.host = nullptr;
  EXPECT_EQ(nox_fetch(&noHost, &response), NOX_BAD_ARGUMENT);
  nox_fetch_request noPath = request;
  noPath.path = nullptr;
  EXPECT_EQ(nox_fetch(&noPath, &response), NOX_BAD_ARGUMENT);

  // A response too small to fill is left as it was.
  nox_fetch_response tiny = emptyResponse();
  tiny.size = sizeof(nox_fetch_response) - 1;
  // A marker that no fetch returns: finding it unchanged shows that the response was not written
  // to.
  tiny.result = 12345;
  EXPECT_EQ(nox_fetch(&request, &tiny), NOX_BAD_ARGUMENT);
  EXPECT_EQ(tiny.result, 12345);
  // Has no result to check; the call only has to return.
  nox_free(nullptr);
}

// Compares the version compiled into this test with the one the library reports, so a test run
// against a library of another version fails.
TEST(NoxVersion, RuntimeVersionIsTheLibrarysOwn) {
  EXPECT_STREQ(nox_version(), NOX_VERSION_STRING);
}

}  // namespace
}  // namespace nox
