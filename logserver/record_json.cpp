// record_json.cpp - JSON lines through nlohmann-json, which escapes as JSON
// requires; the record's text is converted to UTF-8 once, here. Bytes that
// are not UTF-8 (none come from that conversion) are replaced rather than
// thrown at.
#include "record_json.h"

#include <nlohmann/json.hpp>

#include "record_time.h"

namespace nox::logserver {

std::string formatJsonLine(const RecordView& record, const pipeserver::PeerIdentity& origin,
                           const std::string& hostName) {
  nlohmann::ordered_json line;
  line["time"] = formatRecordTime(record.time, 'T');
  line["pid"] = shownProcessId(record, origin);
  if (shownProcessId(record, origin) != record.processId) {
    line["claimed_pid"] = record.processId;
  }
  if (origin.hasUserId) {
    line["uid"] = origin.userId;
  }
  line["thread"] = record.threadId;
  line["level"] = record.level;
  line["source"] = toUtf8(record.source);
  line["line"] = record.line;
  line["message"] = toUtf8(record.message);
  line["host"] = hostName;
  constexpr int kOneLine = -1;
  constexpr bool kAsciiOnly = true;
  return line.dump(kOneLine, ' ', kAsciiOnly, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace nox::logserver
