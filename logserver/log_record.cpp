// log_record.cpp - parsing and printing of "LOG_WRITE" records.
#include "log_record.h"

#include <cstdio>
#include <vector>

#include "decimal_number.h"
#include "platform/unicode.h"
#include "record_time.h"

namespace nox::logserver {

namespace {

constexpr unsigned kFieldCount = 8;
constexpr char16_t kTab = 0x09;

// Appends the UTF-8 form of UTF-16 `units`; a lone surrogate becomes U+FFFD,
// since a record is printed whatever its text holds.
void appendUtf8(const std::u16string& units, std::string& out) {
  platform::unicode::appendUtf8(units.data(), units.size(), out);
}

std::string formatTime(std::int32_t time) { return formatRecordTime(time, ' '); }

// Reads the code point that starts at `at` in UTF-8 `text` and steps past
// it; false (stepping one byte) where no well-formed sequence starts.
bool nextCodePoint(const std::string& text, std::size_t& at, char32_t& point) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const unsigned length = lead < 0x80   ? 1
                          : lead < 0xC2 ? 0
                          : lead < 0xE0 ? 2
                          : lead < 0xF0 ? 3
                          : lead < 0xF5 ? 4
                                        : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return false;
  }
  point = length == 1 ? lead : lead & (0x7F >> length);
  for (unsigned i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return false;
    }
    point = (point << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and points beyond U+10FFFF.
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // index: length
  if (point < kLeast[length] || platform::unicode::isSurrogate(point) || point > 0x10FFFF) {
    ++at;
    return false;
  }
  at += length;
  return true;
}

// A code point that some reader takes for a line break or that drives a
// terminal: the C0 controls (TAB too), DEL, the C1 controls (NEL among
// them) and the line and paragraph separators.
bool mustBeEscaped(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    char32_t point = 0;
    char escaped[16];
    if (!nextCodePoint(text, at, point)) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[start]));
      out += escaped;
    } else if (!mustBeEscaped(point)) {
      out.append(text, start, at - start);
    } else if (point == '\t') {
      out += "\\t";
    } else if (point == '\n') {
      out += "\\n";
    } else if (point == '\r') {
      out += "\\r";
    } else if (point < 0x80) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(point));
      out += escaped;
    } else {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(point));
      out += escaped;
    }
  }
  return out;
}

bool splitLogRecord(std::string_view bytes, std::vector<std::u16string>& fields) {
  if (bytes.size() % 2 != 0) {
    return false;
  }
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  fields.clear();
  std::size_t start = 0;
  while (fields.size() + 1 < kFieldCount) {
    const std::size_t tab = units.find(kTab, start);
    if (tab == std::u16string::npos) {
      break;
    }
    fields.push_back(units.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(units.substr(start));
  return true;
}

bool parseLogRecord(std::string_view bytes, LogRecord& record, std::string& error) {
  std::vector<std::u16string> fields;
  if (!splitLogRecord(bytes, fields)) {
    error = "odd byte count " + std::to_string(bytes.size());
    return false;
  }
  if (fields[0] != u"LOG_WRITE") {
    std::string command;
    appendUtf8(fields[0].substr(0, 32), command);
    error = "unknown command '" + printable(command) + "'";
    return false;
  }
  if (fields.size() < kFieldCount) {
    error = "too few fields (" + std::to_string(fields.size()) + " of 8)";
    return false;
  }
  struct NumberField {
    unsigned index;
    const char* name;
    std::int64_t minimum, maximum;
  };
  static const NumberField kNumbers[] = {
      {1, "time", INT32_MIN, INT32_MAX}, {2, "process", 0, UINT32_MAX},
      {3, "thread", 0, UINT32_MAX},      {4, "level", INT32_MIN, INT32_MAX},
      {6, "line", INT32_MIN, INT32_MAX},
  };
  std::int64_t values[kFieldCount] = {};
  for (const NumberField& number : kNumbers) {
    if (!parseDecimal(fields[number.index], number.minimum, number.maximum, values[number.index])) {
      std::string shown;
      appendUtf8(fields[number.index].substr(0, 32), shown);
      error =
          std::string("the ") + number.name + " field is not a number: '" + printable(shown) + "'";
      return false;
    }
  }
  record.time = static_cast<std::int32_t>(values[1]);
  record.processId = static_cast<std::uint32_t>(values[2]);
  record.threadId = static_cast<std::uint32_t>(values[3]);
  record.level = static_cast<std::int32_t>(values[4]);
  record.line = static_cast<std::int32_t>(values[6]);
  record.source.clear();
  record.message.clear();
  appendUtf8(fields[5], record.source);
  appendUtf8(fields[7], record.message);
  return true;
}

std::string formatLogLine(const LogRecord& record, const pipeserver::PeerIdentity& sender) {
  std::string process;
  if (!sender.hasProcessId) {
    process = "? claimed=" + std::to_string(record.processId);
  } else if (sender.processId != record.processId) {
    process = std::to_string(sender.processId) + " claimed=" + std::to_string(record.processId);
  } else {
    process = std::to_string(sender.processId);
  }
  if (sender.hasUserId) {
    process += " user=" + std::to_string(sender.userId);
  }
  return formatTime(record.time) + " process=" + process +
         " thread=" + std::to_string(record.threadId) + " level=" + std::to_string(record.level) +
         " source=" + printable(record.source) + " line=" + std::to_string(record.line) +
         " message=" + printable(record.message);
}

}  // namespace nox::logserver
