// syslog_message_test.cpp - records as RFC 5424 messages: the header's
// fields, the structured data's escapes, MSG after the UTF-8 byte order
// mark, and the cut that keeps a message below a datagram's size.
#include <gtest/gtest.h>

#include <string>

#include "syslog_message.h"
#include "test_record.h"

namespace nox::logserver {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// The expected texts below are built from these values, so a change here has to be made there too.
// The single backslash in the source comes out doubled in structured data.
testing::TestRecord record(const std::string& message, std::int32_t level = 6) {
  testing::TestRecord r;
  r.view.time = 1798761600;  // 2027-01-01 00:00:00 UTC
  r.view.processId = 4242;
  r.view.threadId = 7;
  r.view.level = level;
  r.setSource(".\\src");
  r.view.line = 12;
  r.setMessage(message);
  return r;
}

SyslogHeader header() {
  SyslogHeader h;
  h.facility = 19;  // local3
  // The space is there on purpose: it would end the header field, and is expected as "host_one".
  h.hostName = "host one";
  return h;
}

TEST(SyslogMessage, EveryFieldInItsPlace) {
  pipeserver::PeerIdentity origin;
  origin.hasProcessId = true;
  origin.processId = 99;
  const std::string message =
      formatSyslogMessage(record("[][app.exe]text", 3).view, origin, header());
  // 155 is facility 19 * 8 + severity 3. The process ID is the sender's 99, not the record's 4242,
  // because the origin has one.
  EXPECT_EQ(message,
            "<155>1 2027-01-01T00:00:00Z host_one app.exe 99 LOG_WRITE "
            "[nox@32473 thread=\"7\" source=\".\\\\src\" line=\"12\"] " +
                kBom + "[][app.exe]text");
}

TEST(SyslogMessage, MsgStartsWithTheMarkSoThatATextsOwnMarkStays) {
  const std::string text = kBom + "starts with U+FEFF";
  const std::string message =
      formatSyslogMessage(record(text).view, pipeserver::PeerIdentity{}, header());
  // The first "] " ends the structured data, so MSG starts two characters after it.
  const std::size_t msg = message.find("] ") + 2;
  EXPECT_EQ(message.substr(msg), kBom + text);
  // The notice of drops is MSG too.
  const std::string notice = formatDropNotice(3, 0, 1, header());
  EXPECT_EQ(notice.substr(notice.find("] ") + 2), kBom +
                                                      "3 records were dropped on the way to "
                                                      "this collector");
}

TEST(SyslogMessage, TheCutKeepsTheLimitAndWholeCharacters) {
  // U+65E5 is three bytes: the cut never falls inside one.
  std::string text;
  // 3000 bytes of text, so every limit tried below forces a cut.
  for (int i = 0; i < 1000; ++i) {
    text += "\xE6\x97\xA5";
  }
  // Sixty limits in a row meet a character's three bytes at every offset.
  for (std::size_t limit = 200; limit < 260; ++limit) {
    SCOPED_TRACE(limit);
    const std::string message =
        formatSyslogMessage(record(text).view, pipeserver::PeerIdentity{}, header(), limit);
    EXPECT_LE(message.size(), limit);
    // Leaving out a part of a character costs at most two bytes, so a shorter message would mean
    // that too much was cut.
    EXPECT_GT(message.size(), limit - 3);
    const std::string msg = message.substr(message.find("] ") + 2);
    ASSERT_EQ(msg.compare(0, 3, kBom), 0);
    // After the three bytes of the mark, only whole three-byte characters may remain.
    EXPECT_EQ((msg.size() - 3) % 3, 0u);
  }
}

TEST(SyslogMessage, StructuredDataEscapesAndAppNames) {
  testing::TestRecord r = record("no prefix");
  r.setSource("a\"b\\c]d");
  const std::string message = formatSyslogMessage(r.view, pipeserver::PeerIdentity{}, header());
  // The quote, the backslash and the closing bracket each get a backslash in front.
  EXPECT_NE(message.find("source=\"a\\\"b\\\\c\\]d\""), std::string::npos) << message;
  // Without a bracketed prefix the application name is "-", and without an origin the record's own
  // process ID is used.
  EXPECT_NE(message.find(" - 4242 LOG_WRITE "), std::string::npos) << message;
  // The space becomes one underscore, and so does the three-byte character as a whole. Below, an
  // empty name gives "-" and one of 60 characters is cut to 48.
  EXPECT_EQ(appNameOf("[][my app\xE6\x97\xA5.exe]x"), "my_app_.exe");
  EXPECT_EQ(appNameOf("[][]x"), "-");
  EXPECT_EQ(appNameOf("[][" + std::string(60, 'n') + "]"), std::string(48, 'n'));
}

TEST(SyslogMessage, LevelsAndFacilities) {
  // level: -5 0 3 7 8 -> severity 0 0 3 7 7
  const int levels[][2] = {{-5, 0}, {0, 0}, {3, 3}, {7, 7}, {8, 7}};
  for (const auto& l : levels) {
    EXPECT_EQ(severityOfLevel(l[0]), l[1]);
  }
  // Starts at a value that is no facility, so the first check proves that it was set. local7 is
  // 23, the highest, so "24" and "local8" are both refused.
  int facility = -1;
  EXPECT_TRUE(parseFacility("local7", facility));
  EXPECT_EQ(facility, 23);
  EXPECT_TRUE(parseFacility("4", facility));
  EXPECT_EQ(facility, 4);
  EXPECT_FALSE(parseFacility("24", facility));
  EXPECT_FALSE(parseFacility("local8", facility));
  EXPECT_FALSE(parseFacility("", facility));
}

}  // namespace
}  // namespace nox::logserver
