// syslog_message.cpp - RFC 5424 messages from records.
#include "syslog_message.h"

#include <cstdlib>

#include "record_time.h"

namespace nox::logserver {

namespace {

// The private enterprise number of the structured data element.
constexpr const char* kSdId = "nox@32473";
constexpr std::size_t kMaxAppName = 48;
constexpr std::size_t kMaxHostName = 255;
// The source goes into the structured data; a longer one is cut so that the
// message keeps room for its text.
constexpr std::size_t kMaxSourceBytes = 2048;
// MSG in UTF-8 starts with the byte order mark (RFC 5424, 6.4), so that a
// receiver takes it as UTF-8 and keeps a U+FEFF that the text itself starts
// with.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr std::size_t kUtf8BomBytes = sizeof kUtf8Bom - 1;

// Severity by the record's level: index = level 0 to 7. Levels below 0 count
// as 0 (emergency), above 7 as 7 (debug). The library's own fetch logs at 6.
//   level:    0          1      2         3      4          5         6       7
static const char* const kSeverityNames[] = {"emergency", "alert",  "critical", "error",
                                             "warning",   "notice", "info",     "debug"};
constexpr int kSeverityCount = static_cast<int>(sizeof kSeverityNames / sizeof kSeverityNames[0]);
constexpr int kWarning = 4;

// RFC 5424's facilities: index = facility code.
static const char* const kFacilityNames[] = {
    "kern",   "user",   "mail",     "daemon", "auth",   "syslog",   "lpr",     "news",
    "uucp",   "cron",   "authpriv", "ftp",    "ntp",    "security", "console", "solaris-cron",
    "local0", "local1", "local2",   "local3", "local4", "local5",   "local6",  "local7"};
constexpr int kFacilityCount = static_cast<int>(sizeof kFacilityNames / sizeof kFacilityNames[0]);

// Characters 33 to 126 as they are; each other character (a UTF-8 sequence
// counts once) as '_'; at most `limit` characters; "-" when empty.
std::string printableAscii(const std::string& text, std::size_t limit) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() == limit) {
      break;
    }
    if (c >= 33 && c <= 126) {
      out += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      out += '_';
    }
  }
  return out.empty() ? std::string("-") : out;
}

// `text` cut to at most `limit` bytes, not inside a UTF-8 sequence.
std::string cutUtf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

// A PARAM-VALUE: '"', '\' and ']' are escaped with '\'.
std::string paramValue(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '"' || c == '\\' || c == ']') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string headerText(int severity, std::int32_t time, const SyslogHeader& header,
                       const std::string& appName, std::uint32_t processId, const char* msgId) {
  return "<" + std::to_string(header.facility * 8 + severity) + ">1 " +
         formatRecordTime(time, 'T') + " " + printableAscii(header.hostName, kMaxHostName) + " " +
         appName + " " + std::to_string(processId) + " " + msgId + " ";
}

}  // namespace

int severityOfLevel(std::int32_t level) {
  if (level < 0) {
    return 0;
  }
  return level >= kSeverityCount ? kSeverityCount - 1 : static_cast<int>(level);
}

const char* severityName(int severity) {
  return kSeverityNames[severity < 0                 ? 0
                        : severity >= kSeverityCount ? kSeverityCount - 1
                                                     : severity];
}

bool parseFacility(const std::string& text, int& facility) {
  for (int code = 0; code < kFacilityCount; ++code) {
    if (text == kFacilityNames[code]) {
      facility = code;
      return true;
    }
  }
  if (text.empty() || text.size() > 2 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int code = std::atoi(text.c_str());
  if (code >= kFacilityCount) {
    return false;
  }
  facility = code;
  return true;
}

const char* facilityName(int facility) {
  return facility >= 0 && facility < kFacilityCount ? kFacilityNames[facility] : "?";
}

std::string appNameOf(const std::string& message) {
  if (message.compare(0, 3, "[][") != 0) {
    return "-";
  }
  const std::size_t end = message.find(']', 3);
  if (end == std::string::npos || end == 3) {
    return "-";
  }
  return printableAscii(message.substr(3, end - 3), kMaxAppName);
}

std::string formatSyslogMessage(const RecordView& record, const pipeserver::PeerIdentity& origin,
                                const SyslogHeader& header, std::size_t maxBytes) {
  // The record's text in UTF-8, converted once here, and no more of it than
  // can fit: each unit takes a byte at least.
  const std::string text = toUtf8(record.message.first(maxBytes));
  std::string message = headerText(severityOfLevel(record.level), record.time, header,
                                   appNameOf(text), shownProcessId(record, origin), "LOG_WRITE");
  message += std::string("[") + kSdId + " thread=\"" + std::to_string(record.threadId) +
             "\" source=\"" +
             paramValue(cutUtf8(toUtf8(record.source.first(kMaxSourceBytes)), kMaxSourceBytes)) +
             "\" line=\"" + std::to_string(record.line) + "\"] ";
  const std::size_t used = message.size() + kUtf8BomBytes;
  const std::size_t room = maxBytes > used ? maxBytes - used : 0;
  message += kUtf8Bom;
  message += cutUtf8(text, room);
  return message;
}

std::string formatDropNotice(std::uint64_t dropped, std::int32_t time,
                             std::uint32_t serverProcessId, const SyslogHeader& header) {
  const std::string count = std::to_string(dropped);
  return headerText(kWarning, time, header, "logserver", serverProcessId, "LOG_DROPPED") + "[" +
         kSdId + " dropped=\"" + count + "\"] " + kUtf8Bom + count +
         " records were dropped on the way to this collector";
}

}  // namespace nox::logserver
