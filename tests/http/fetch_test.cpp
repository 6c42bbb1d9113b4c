// fetch_test.cpp - nox::httpAccess end to end against a recording double of
// webfetch.dll installed in a real install folder: the request record, the
// URL, the result codes, the response buffer, the debug copy, the log records
// that reach an in-test log server, and fetches from many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/cgi_HTTPAccess.h"
#include "http/fetch_helpers.h"
#include "http/fetch_log.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/testing/test_platform.h"
#include "support/fetch_fixture.h"
#include "support/log_capture/log_capture.h"
#include "support/system_call_faults.h"
#include "webfetch/abi.h"

namespace nox {
namespace {

using testing::FetchArguments;
using testing::FetchOutcome;
using testing::LogRecord;
using webfetch::FetchRequest;

// Puts the value together low byte first, so the field needs no alignment: 90 1F 00 00 gives 8080.
// Each byte is widened to unsigned before its shift, because a top byte of 80 or more shifted by
// 24 would not fit a signed int.
std::int32_t readInt32(const unsigned char* bytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The inverse of readInt32: 3128 becomes 38 0C 00 00. The shifts work on the unsigned form, so
// negative values give their two's complement bytes.
void writeInt32(unsigned char* bytes, std::int32_t value) {
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

// The log server, the install folder and the loaded double are made once and shared by the suite's
// tests. SetUp therefore puts back what a test may have changed: registry value, debug switch,
// scripted reply and collected log records. The double's call count runs on, so tests compare it
// with the count taken before their fetch.
class FetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log_ = new testing::LogCapture();
    install_ = new testing::InstallFolder("http-fetch", testing::kRecordingDouble);
    // Needs the library's path, so the install folder must exist first.
    double_ = new testing::HeldDouble(install_->libraryPath());
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the double was loaded from the install folder, and Windows does
    // not delete a DLL that is still loaded.
    delete double_;
    delete install_;
    delete log_;
  }
  void SetUp() override {
    ASSERT_TRUE(log_->listening()) << log_->error();
    ASSERT_TRUE(double_->ready()) << "double not loaded from " << install_->libraryPath();
    install_->registerFolder();
    testing::clearDebugSwitch();
    // The reply for tests that script none of their own.
    double_->script(200, "body");
    // Drops records of earlier tests, which would otherwise be counted by a waitForLine of this
    // one.
    log_->drain();
  }
  void TearDown() override { clearDebugCopies(); }

  // Switches the debug copy off and deletes what the fetches left in the
  // temporary folder (the kept copies): after each test, and between the
  // cases of one.
  static void clearDebugCopies() {
    testing::clearDebugSwitch();
    for (const std::string& entry : install_->tempEntries()) {
      platform::deleteFile((install_->tempFolder() + "\\" + entry).c_str());
    }
  }

  // Fetches and returns what "Get" received.
  WebfetchDoubleCall fetchAndRecord(const FetchArguments& arguments,
                                    FetchOutcome* outcome = nullptr) {
    // lastCall tells only of the latest call, so the count must rise by exactly one for the record
    // to belong to this fetch. For the same reason this helper does not suit fetches from several
    // threads.
    const int before = double_->calls();
    FetchOutcome result = testing::fetch(arguments);
    if (outcome != nullptr) {
      *outcome = result;
    }
    WebfetchDoubleCall call;
    // The expectations below do not end the test when they fail, so the caller would go on to read
    // this record; it must hold defined bytes even then.
    std::memset(&call, 0, sizeof call);
    EXPECT_EQ(double_->calls(), before + 1);
    EXPECT_TRUE(double_->lastCall(call));
    return call;
  }

  static testing::LogCapture* log_;
  static testing::InstallFolder* install_;
  static testing::HeldDouble* double_;
};

testing::LogCapture* FetchTest::log_ = nullptr;
testing::InstallFolder* FetchTest::install_ = nullptr;
testing::HeldDouble* FetchTest::double_ = nullptr;

// The record's bytes for the ways the extra values and texts can be given.
TEST_F(FetchTest, RecordCarriesTheArgumentsAsTheSiblingExpects) {
  // 127 characters is the longest text the record carries. A longer one leaves its field empty
  // instead of being cut, and each text is judged by itself: 128 beside 127 gives "" and the full
  // second text.
  const std::string text127(127, 'c');
  const std::string text128(128, 'c');
  const std::string text200(200, 'd');
  struct Case {
    const char* name;
    int extraOn;
    int extraFlag;
    const char* textC;
    const char* textD;
    // Expected fields.
    const char* extraText;
    std::int32_t extraNumber;
    std::int32_t extraOnField;
    std::uint32_t options;
    const char* textCField;
    const char* textDField;
  };
  // With extraOn at 0 the record gets neither the extra text nor the number, although every case
  // passes both. A value such as 5 arrives as 1. The options are 23 only when extraOn and
  // extraFlag are both set; the flag alone leaves them at 19.
  const Case cases[] = {
      {"extra off, flag on", 0, 1, "user", "secret", "", 0, 0, 19, "user", "secret"},
      {"extra on, flag off", 1, 0, "user", "secret", "proxy.example", 3128, 1, 19, "user",
       "secret"},
      {"extra on, flag on", 5, 9, "user", "secret", "proxy.example", 3128, 1, 23, "user", "secret"},
      {"texts null", 1, 1, nullptr, nullptr, "proxy.example", 3128, 1, 23, "", ""},
      {"texts empty", 0, 0, "", "", "", 0, 0, 19, "", ""},
      {"texts of 127", 0, 0, text127.c_str(), text127.c_str(), "", 0, 0, 19, text127.c_str(),
       text127.c_str()},
      {"texts of 128 and 200", 0, 0, text128.c_str(), text200.c_str(), "", 0, 0, 19, "", ""},
      {"texts of 128 and 127", 1, 1, text128.c_str(), text127.c_str(), "proxy.example", 3128, 1, 23,
       "", text127.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchArguments arguments;
    arguments.host = "srv01";
    arguments.port = 8080;
    arguments.path = "/cgi/list?x=1";
    arguments.extraOn = c.extraOn;
    arguments.extraText = "proxy.example";
    arguments.extraNumber = 3128;
    arguments.extraFlag = c.extraFlag;
    arguments.textC = c.textC;
    arguments.textD = c.textD;
    // No expected field takes this number, so the byte comparison below would show it if it
    // reached the record.
    arguments.reserved = 77;
    FetchOutcome outcome;
    const WebfetchDoubleCall call = fetchAndRecord(arguments, &outcome);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.response, "body");

    // The texts behind the pointers, and the call's other two arguments.
    EXPECT_FALSE(call.urlNull);
    // The port is not part of the URL; it travels in its own field, checked below.
    EXPECT_STREQ(call.url, "http://srv01/cgi/list?x=1");
    EXPECT_FALSE(call.extraTextNull);
    EXPECT_STREQ(call.extraText, c.extraText);
    EXPECT_FALSE(call.outFileNull);
    const std::string outFile = call.outFile;
    const std::string tempPrefix = install_->tempFolder() + "\\htp";
    // Only the start can be compared, as the rest of the name is generated for each fetch.
    EXPECT_EQ(outFile.compare(0, tempPrefix.size(), tempPrefix), 0) << outFile;
    // Noted by the double during the call; by now the fetch has deleted the file.
    EXPECT_TRUE(call.outFileExisted) << "the response file exists before the call";
    EXPECT_EQ(call.outFileSize, 0);
    EXPECT_EQ(call.second, 0);
    EXPECT_EQ(call.third, 0);

    // The whole record, byte for byte: the pointers as they were, everything
    // else as expected, and nothing but zeros after each text.
    unsigned char expected[sizeof(FetchRequest)];
    // The zeros also stand for the unused rest of each text field and any padding, so the fetch
    // must clear the whole record before it fills it.
    std::memset(expected, 0, sizeof expected);
    // Pointer values differ from run to run, so they are taken over from the record itself and
    // cannot fail the comparison. What they point to was checked above.
    const auto copyField = [&](std::size_t offset, std::size_t width) {
      std::memcpy(expected + offset, call.record + offset, width);
    };
    copyField(offsetof(FetchRequest, url), sizeof(const char*));
    copyField(offsetof(FetchRequest, extraText), sizeof(const char*));
    copyField(offsetof(FetchRequest, outFile), sizeof(const char*));
    writeInt32(expected + offsetof(FetchRequest, port), 8080);
    writeInt32(expected + offsetof(FetchRequest, extraNumber), c.extraNumber);
    writeInt32(expected + offsetof(FetchRequest, extraOn), c.extraOnField);
    writeInt32(expected + offsetof(FetchRequest, options), static_cast<std::int32_t>(c.options));
    // strlen leaves out the terminator, which is already there from the memset: a text of 127
    // characters is followed by a zero.
    std::memcpy(expected + offsetof(FetchRequest, textC), c.textCField, std::strlen(c.textCField));
    std::memcpy(expected + offsetof(FetchRequest, textD), c.textDField, std::strlen(c.textDField));
    // Stops at the first byte that differs, since one shifted field would otherwise report a
    // failure for nearly every byte behind it.
    for (std::size_t i = 0; i < sizeof expected; ++i) {
      ASSERT_EQ(call.record[i], expected[i]) << "record byte " << i;
    }
    EXPECT_EQ(readInt32(call.record + offsetof(FetchRequest, options)),
              static_cast<std::int32_t>(c.options));
  }
}

// Every form of the host holder's table: a form that is a host keeps its URL
// byte for byte; the forms that are no host (their URL host is none either,
// and webfetch refuses it with the same code) are refused before "Get".
TEST_F(FetchTest, UrlPutsTheHostInItsUrlForm) {
  struct Case {
    const char* host;
    const char* url;  // null: refused with -3, "Get" not called
  };
  // A port behind brackets is dropped: "[fe80::1]:80" goes into the URL without ":80", and the
  // record carries the 81 of the arguments. Without brackets, a text with a colon is taken as a
  // whole and put in brackets, as "srv01:80" shows. "[srv01]:80" loses its brackets with the port,
  // while "[srv01]" alone stays as it is.
  const Case cases[] = {
      {"[fe80::1]:80", "http://[fe80::1]/a/b?c=d"},
      {"[::1]", "http://[::1]/a/b?c=d"},
      {"::1", "http://[::1]/a/b?c=d"},
      {"192.0.2.7", "http://192.0.2.7/a/b?c=d"},
      {"192.0.2.7:80", "http://[192.0.2.7:80]/a/b?c=d"},
      {"srv01", "http://srv01/a/b?c=d"},
      {"srv01:80", "http://[srv01:80]/a/b?c=d"},
      {"[srv01]:80", "http://srv01/a/b?c=d"},
      {"[srv01]", "http://[srv01]/a/b?c=d"},
      {"[::1", nullptr},
      {"[]:80", nullptr},
      {"a]b[c:d", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("host ") + c.host);
    FetchArguments arguments;
    arguments.host = c.host;
    arguments.port = 81;
    arguments.path = "/a/b?c=d";
    // fetchAndRecord expects one call of "Get", so a refused host has to go through the plain
    // fetch.
    if (c.url == nullptr) {
      const int before = double_->calls();
      EXPECT_EQ(testing::fetch(arguments).result, -3);
      EXPECT_EQ(double_->calls(), before);
      continue;
    }
    const WebfetchDoubleCall call = fetchAndRecord(arguments);
    EXPECT_STREQ(call.url, c.url);
    EXPECT_EQ(readInt32(call.record + offsetof(FetchRequest, port)), 81);
  }
}

// A host text with a character that ends or changes a URL's host, in every
// position of each host form, is refused with -3 and never reaches "Get";
// the temporary folder stays empty.
TEST_F(FetchTest, HostTextThatIsMoreThanAHostIsRefused) {
  std::vector<std::string> marks = {"/", "?", "#", "@", "\\", " ", "%", "%2f", "\r\n"};
  // Starts at 1 because the host is passed as a C string: a zero would merely shorten it, and
  // "srv01" cut after "srv" is a valid host.
  for (int c = 1; c < 0x20; ++c) {
    marks.push_back(std::string(1, static_cast<char>(c)));
  }
  marks.push_back("\x7f");
  const char* const forms[] = {"srv01", "192.0.2.7", "::1", "[::1]", "[fe80::1]:80", "srv01:80"};
  for (const std::string form : forms) {
    for (const std::string& mark : marks) {
      // The end position is included, so the mark also comes behind the last character: "srv01"
      // has 6 places. Over the six forms that makes 48 places for 41 marks, or 1968 fetches.
      for (std::size_t at = 0; at <= form.size(); ++at) {
        std::string host = form;
        host.insert(at, mark);
        FetchArguments arguments;
        arguments.host = host.c_str();
        arguments.port = 81;
        arguments.path = "/ok";
        const int before = double_->calls();
        const FetchOutcome outcome = testing::fetch(arguments);
        // PrintToString writes control characters as escapes, so the message shows which mark was
        // in the host.
        EXPECT_EQ(outcome.result, -3) << "host " << ::testing::PrintToString(host);
        EXPECT_EQ(double_->calls(), before) << "host " << ::testing::PrintToString(host);
      }
    }
  }
  EXPECT_TRUE(install_->tempEntries().empty());
}

TEST_F(FetchTest, EveryReturnOfGetGivesItsResult) {
  struct Row {
    std::int32_t returned;
    int result;
  };
  const Row rows[] = {
      {200, 1},   {400, -12}, {407, -10}, {500, -6},  {501, -6},  {502, -6},  {503, -6},
      {504, -6},  {-1, -21},  {-2, -21},  {-3, -3},   {-4, -4},   {-5, -4},   {-6, -5},
      {-7, -6},   {-8, -22},  {-9, -10},  {-10, -7},  {-11, -10}, {-12, -11}, {-13, -8},
      {-14, -23}, {401, -11}, {404, -11}, {505, -11}, {0, -11},   {201, -11}, {-15, -11},
  };
  for (const Row& row : rows) {
    // The reply is scripted for failing codes too, so these rows show that a body written along
    // with an error is neither handed out nor left on disk.
    double_->script(row.returned, "the reply");
    const FetchOutcome outcome = testing::fetch(FetchArguments());
    EXPECT_EQ(outcome.result, row.result) << "Get returned " << row.returned;
    EXPECT_EQ(outcome.responseNull, row.result != 1) << "Get returned " << row.returned;
    if (row.result == 1) {
      EXPECT_EQ(outcome.response, "the reply");
    }
    EXPECT_TRUE(install_->tempEntries().empty()) << "Get returned " << row.returned;
  }
}

TEST_F(FetchTest, ResponseBufferHoldsTheWholeFileAndAZero) {
  double_->script(200, "");
  // The second argument is the number of bytes to take from the buffer, terminator included. For
  // an empty reply that is the single zero.
  FetchOutcome outcome = testing::fetch(FetchArguments(), 1);
  EXPECT_EQ(outcome.result, 1);
  ASSERT_FALSE(outcome.responseNull) << "an empty reply still gives a buffer";
  EXPECT_EQ(outcome.raw, std::vector<unsigned char>{0});

  // The explicit length of 9 keeps the zeros inside the text; without it the string would end
  // after "ab".
  const std::string body("ab\0cd\0\0ef", 9);
  double_->script(200, body);
  outcome = testing::fetch(FetchArguments(), body.size() + 1);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.response, "ab") << "the caller sees up to the first zero";
  const std::string expected = body + std::string(1, '\0');
  EXPECT_EQ(std::string(outcome.raw.begin(), outcome.raw.end()), expected);

  // The letters repeat every 26 bytes. A lost or doubled block of, say, 4096 bytes would shift
  // them, because 4096 is no multiple of 26.
  std::string large(60000, 'x');
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<char>('A' + i % 26);
  }
  double_->script(200, large);
  outcome = testing::fetch(FetchArguments(), large.size() + 1);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.response, large);
  EXPECT_EQ(outcome.raw.back(), 0);

  httpAccess_free(nullptr);  // harmless
}

TEST_F(FetchTest, ResponseFileGoneAfter200) {
  // The double removes the response file and still returns 200. Success therefore needs a readable
  // file as well as the code; without one the result is -21.
  double_->script(200, "", WEBFETCH_BODY_DELETE);
  const FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -21);
  EXPECT_TRUE(outcome.responseNull);
  EXPECT_TRUE(install_->tempEntries().empty());
}

// Fails the allocation numbered g_failAt (from 1) of buffers on the library's
// heap; the others go to the real heap.
int g_allocations = 0;
// Set this and reset g_allocations before the seam is put in place. The count is a plain int, so
// these two tests fetch from one thread only.
int g_failAt = 0;
void* failingAllocate(std::size_t size) {
  // The count rises before the comparison, so the first allocation is number 1, and refused ones
  // are counted too.
  if (++g_allocations == g_failAt) {
    return nullptr;
  }
  return std::malloc(size);
}

TEST_F(FetchTest, NoMemoryForTheResponse) {
  g_allocations = 0;
  g_failAt = 2;  // the URL first, then the response
  testing::ScopedSystemCall<&platform::SystemCalls::heapAllocate> seam(&failingAllocate);
  const FetchOutcome outcome = testing::fetch(FetchArguments());
  EXPECT_EQ(outcome.result, -2);
  EXPECT_TRUE(outcome.responseNull);
  // Exactly two: after the refusal the fetch neither tries again nor allocates anything further.
  EXPECT_EQ(g_allocations, 2);
  EXPECT_TRUE(install_->tempEntries().empty());
}

TEST_F(FetchTest, NoMemoryForTheUrl) {
  g_allocations = 0;
  g_failAt = 1;
  const int before = double_->calls();
  {
    // The inner block puts the real allocator back before the remaining checks run.
    testing::ScopedSystemCall<&platform::SystemCalls::heapAllocate> seam(&failingAllocate);
    const FetchOutcome outcome = testing::fetch(FetchArguments());
    EXPECT_EQ(outcome.result, -2);
    EXPECT_TRUE(outcome.responseNull);
  }
  EXPECT_EQ(double_->calls(), before) << "Get must not be called without a URL";
  EXPECT_TRUE(install_->tempEntries().empty());
}

TEST_F(FetchTest, DebugSwitchKeepsACopyOfEachResponse) {
  struct Case {
    std::int32_t returned;
    int result;
  };
  // The copy does not depend on success: with 404 the caller gets no response, but the file is
  // kept all the same.
  const Case cases[] = {{200, 1}, {404, -11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returned);
    // Has to be set in each round, because clearDebugCopies at the end of the last one switched it
    // off.
    testing::setDebugSwitch(1);
    double_->script(c.returned, "kept for support");
    FetchArguments arguments;
    arguments.host = "srv01";
    arguments.port = 8080;
    const WebfetchDoubleCall call = fetchAndRecord(arguments);

    const std::vector<std::string> entries = install_->tempEntries();
    // An assertion that ends the test, since entries[0] is read below.
    ASSERT_EQ(entries.size(), 1u) << "only the copy stays";
    // The copy bears the response file's own name with ".log" added, so the path that "Get"
    // received tells where to look.
    const std::string copyPath = std::string(call.outFile) + ".log";
    EXPECT_EQ(install_->tempFolder() + "\\" + entries[0], copyPath);
    EXPECT_EQ(testing::readFileBytes(copyPath), "kept for support");

    const std::vector<LogRecord> records = log_->waitForLine(kFetchLogBackup);
    ASSERT_EQ(records.size(), 1u);
    const std::string expected = "[HTTP]srv01:8080>backup http file. (" + copyPath + ")";
    const std::string& message = records[0].message;
    // Only the end of the message is compared, as its beginning varies with the program. This
    // check must come first: with a shorter message the subtraction below would wrap around.
    ASSERT_GE(message.size(), expected.size());
    EXPECT_EQ(message.substr(message.size() - expected.size()), expected);
    EXPECT_EQ(records[0].level, 6);
    EXPECT_EQ(records[0].source, ".\\cgi_HTTPAccess");
    // Without this the next round would find this round's backup line as well and count two.
    log_->drain();
    clearDebugCopies();
  }
}

TEST_F(FetchTest, DebugSwitchOnlyForOne) {
  // Four bytes holding 1 switch the copy on, whatever the value's type.
  ASSERT_TRUE(testing::setRegistryRaw(kSurgeNotifierKey, kDebugValue, 3,
                                      std::string("\x01\x00\x00\x00", 4)));
  EXPECT_EQ(testing::fetch(FetchArguments()).result, 1);
  EXPECT_EQ(testing::withSuffix(install_->tempEntries(), ".log").size(), 1u);
  EXPECT_EQ(log_->waitForLine(kFetchLogBackup).size(), 1u);
  clearDebugCopies();
  // Removes the first fetch's backup line, so that the final check can demand that there is none.
  log_->drain();

  // 0x101 has 1 as its low byte but is not 1, so a test of the first byte alone would wrongly
  // switch the copy on.
  for (std::uint32_t value : {0u, 2u, 0x101u}) {
    testing::setDebugSwitch(value);
    EXPECT_EQ(testing::fetch(FetchArguments()).result, 1);
    EXPECT_TRUE(install_->tempEntries().empty()) << "debug " << value;
  }
  testing::clearDebugSwitch();
  EXPECT_EQ(testing::fetch(FetchArguments()).result, 1);
  EXPECT_TRUE(install_->tempEntries().empty()) << "no debug value";
  // That a line does not come can be seen only by waiting in vain, hence the short limit.
  EXPECT_TRUE(log_->waitForLine(kFetchLogBackup, 1, 200).empty());
}

TEST_F(FetchTest, EachCallLogsWhatGetReturned) {
  const std::int32_t returns[] = {200, 404, -7};
  for (std::int32_t returned : returns) {
    double_->script(returned, "x");
    FetchArguments arguments;
    // The log line shows the host text as it was given, with the ":80" that the URL form drops,
    // followed by the port of the arguments: "[fe80::1]:80:8443".
    arguments.host = "[fe80::1]:80";
    arguments.port = 8443;
    testing::fetch(arguments);
  }
  const std::vector<LogRecord> records = log_->waitForLine(kFetchLogReturned, 3);
  ASSERT_EQ(records.size(), 3u);
  // Records travel on connections of their own, so they may arrive in any
  // order. Each message is "[][<program>]" and the line itself.
  std::vector<std::string> lines;
  for (const LogRecord& record : records) {
    EXPECT_EQ(record.level, 6);
    EXPECT_EQ(record.source, ".\\cgi_HTTPAccess");
    ASSERT_EQ(record.message.compare(0, 3, "[]["), 0) << record.message;
    // The search starts behind "[][", as the bracket at index 1 would match otherwise. In
    // "[][probe][webfetch" it finds index 8, and the line starts at 9. A program name must not
    // contain "]" itself.
    const std::size_t end = record.message.find(']', 3);
    ASSERT_NE(end, std::string::npos) << record.message;
    lines.push_back(record.message.substr(end + 1));
  }
  std::vector<std::string> expected;
  for (std::int32_t returned : returns) {
    expected.push_back("[webfetch:[fe80::1]:80:8443] return=" + std::to_string(returned));
  }
  // Both lists are sorted, so the comparison ignores the order of arrival but still notices a
  // missing or doubled line.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(log_->waitForLine(kFetchLogBackup, 1, 200).empty()) << "no copy, no backup line";
}

TEST_F(FetchTest, ManyThreadsAtOnce) {
  constexpr int kThreads = 16;
  constexpr int kFetches = 50;
  // The double answers with the URL it received. As each fetch has a path of its own, such as
  // "/t3/i7", a response that went to the wrong thread is recognised.
  double_->script(200, "", WEBFETCH_BODY_ECHO_URL);
  // Made at full size before the threads start, so nothing is moved while they run. Each thread
  // writes only its own element, which needs no lock.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread's number is captured by value, because the loop goes on changing `t` while the
    // thread runs.
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < kFetches; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/i" + std::to_string(i);
        FetchArguments arguments;
        arguments.host = "127.0.0.1";
        // The arguments hold only a pointer, so `path` must live until the fetch has returned.
        arguments.path = path.c_str();
        const FetchOutcome outcome = testing::fetch(arguments);
        if (outcome.result != 1 || outcome.response != "http://127.0.0.1" + path) {
          // Failures are only counted here and reported after the join, which gives one message
          // for each thread instead of up to 50.
          ++wrong[t];
        }
      }
    });
  }
  // The counts may be read only after the join; it also makes sure that no fetch is still using
  // the temporary folder when it is checked.
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
  }
  EXPECT_TRUE(install_->tempEntries().empty());
  // One line for each of the 800 fetches. The records arrive on separate connections and may lag
  // behind the threads, hence the long limit.
  EXPECT_EQ(log_->waitForLine(kFetchLogReturned, kThreads * kFetches, 60000).size(),
            static_cast<std::size_t>(kThreads * kFetches));
}

}  // namespace
}  // namespace nox
