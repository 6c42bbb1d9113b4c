// record_json_test.cpp - a record's JSON line: the fields in their order,
// the verified and the claimed process, and every character outside
// printable ASCII escaped as JSON (RFC 8259) spells it, so that the line is
// ASCII and no reader sees two lines in it.
#include <gtest/gtest.h>

#include <string>

#include "record_json.h"
#include "test_record.h"

namespace nox::logserver {
namespace {

testing::TestRecord recordSaying(const std::string& message) {
  testing::TestRecord record;
  record.view.time = 86400 + 3723;  // 1970-01-02 01:02:03
  record.view.processId = 99;
  record.view.threadId = 7;
  record.view.level = 6;
  record.setSource(".\\cgi");
  record.view.line = 847;
  record.setMessage(message);
  return record;
}

TEST(RecordJson, FieldsInOrderWithTheVerifiedProcess) {
  pipeserver::PeerIdentity claimedOnly;
  EXPECT_EQ(formatJsonLine(recordSaying("ok").view, claimedOnly, "web1"),
            R"({"time":"1970-01-02T01:02:03Z","pid":99,"thread":7,"level":6,)"
            R"("source":".\\cgi","line":847,"message":"ok","host":"web1"})");

  pipeserver::PeerIdentity verified;
  verified.hasProcessId = true;
  verified.processId = 1234;
  verified.hasUserId = true;
  verified.userId = 1000;
  EXPECT_EQ(formatJsonLine(recordSaying("ok").view, verified, "web1"),
            R"({"time":"1970-01-02T01:02:03Z","pid":1234,"claimed_pid":99,"uid":1000,)"
            R"("thread":7,"level":6,"source":".\\cgi","line":847,"message":"ok","host":"web1"})");

  // A record that claims the verified process has no claimed_pid.
  verified.processId = 99;
  verified.hasUserId = false;
  EXPECT_EQ(formatJsonLine(recordSaying("ok").view, verified, "h"),
            R"({"time":"1970-01-02T01:02:03Z","pid":99,"thread":7,"level":6,)"
            R"("source":".\\cgi","line":847,"message":"ok","host":"h"})");
}

TEST(RecordJson, EveryCharacterBeyondPrintableAsciiIsEscaped) {
  const struct {
    const char* what;
    std::string message;
    std::string json;
  } cases[] = {
      {"quote and backslash", "say \"a\\b\"", R"("say \"a\\b\"")"},
      {"controls", "a\tb\nc\rd\x01", R"("a\tb\nc\rd\u0001")"},
      {"DEL and NEL", "\x7f\xc2\x85", R"("\u007f\u0085")"},
      {"line separator", "a\xe2\x80\xa8z", R"("a\u2028z")"},
      {"kana", "\xe3\x81\x82", R"("\u3042")"},
      {"beyond the BMP", "\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"a byte that is not UTF-8", "a\xff", R"("a\ufffd")"},
  };
  for (const auto& c : cases) {
    const std::string line = formatJsonLine(recordSaying(c.message).view, {}, "h");
    const std::string key = "\"message\":";
    const std::size_t at = line.find(key);
    ASSERT_NE(at, std::string::npos) << c.what;
    const std::size_t end = line.find(",\"host\"", at);
    ASSERT_NE(end, std::string::npos) << c.what;
    EXPECT_EQ(line.substr(at + key.size(), end - at - key.size()), c.json) << c.what;
    for (char byte : line) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << c.what << ": byte " << int(byte);
    }
  }
}

}  // namespace
}  // namespace nox::logserver
