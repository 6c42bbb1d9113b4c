// log_record.cpp - parsing and printing of "LOG_WRITE" records.
#include "log_record.h"

#include <cstdio>

#include "decimal_number.h"
#include "platform/unicode.h"
#include "record_time.h"

namespace nox::logserver {

namespace unicode = platform::unicode;

namespace {

// Turns the UTF-16 bytes of one record into fields, checked numbers and text, and prints a record
// as a single line. splitFields cuts the bytes where they lie, and parseRecordView checks the
// command, the field count and the numbers on those pieces, so its result is usable only as long
// as the record's bytes are. parseLogRecord goes through it and converts the two texts to UTF-8
// strings. formatLogLine and the printable functions share appendShown, so control characters look
// the same in log lines and in error texts.
constexpr unsigned kFieldCount = 8;
constexpr char16_t kTab = 0x09;
// The most characters of a bad field that an error shows.
constexpr std::size_t kShownUnits = 32;

// A code point that some reader takes for a line break or that drives a
// terminal: the C0 controls (TAB too), DEL, the C1 controls (NEL among
// them) and the line and paragraph separators.
bool mustBeEscaped(char32_t point) {
  // A raw line feed in a message would start a new line in the log that could pass for a record of
  // its own.
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029;
}

// Appends the character `point` as printable() shows it.
void appendShown(char32_t point, std::string& out) {
  if (!mustBeEscaped(point)) {
    unsigned char bytes[unicode::kMaxUtf8Bytes];
    out.append(reinterpret_cast<const char*>(bytes), unicode::encodeUtf8(point, bytes));
    return;
  }
  char escaped[16];
  if (point == '\t') {
    out += "\\t";
  } else if (point == '\n') {
    out += "\\n";
  } else if (point == '\r') {
    out += "\\r";
  } else {
    std::snprintf(escaped, sizeof escaped, point < 0x80 ? "\\x%02X" : "\\u%04X",
                  static_cast<unsigned>(point));
    out += escaped;
  }
}

void appendPrintable(Utf16Text text, std::string& out) {
  const std::size_t count = text.size();
  for (std::size_t i = 0; i < count;) {
    const char16_t unit = text[i];
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);  // the common case
      ++i;
      continue;
    }
    unsigned taken = 1;
    // The next unit goes along because a character may be a surrogate pair; at the end of the text
    // 0 is passed, which is no low surrogate.
    const char32_t point = unicode::characterAt(unit, i + 1 < count ? text[i + 1] : 0, taken);
    appendShown(point, out);
    i += taken;
  }
}

// Splits the even `bytes` of a record into `fields` where they lie (see
// splitLogRecord); returns the fields found, 1 to kFieldCount.
std::size_t splitFields(std::string_view bytes, Utf16Text (&fields)[kFieldCount]) {
  std::size_t count = 0;
  std::size_t start = 0;
  // The search stops after seven TABs, so further TABs belong to the eighth field, the message.
  // Empty input gives one empty field.
  for (std::size_t at = 0; at < bytes.size() && count + 1 < kFieldCount; at += 2) {
    // Reads the low byte, then the high byte of a unit, so the callers must refuse an odd size
    // first: at + 1 would otherwise pass the end.
    if (bytes[at] == kTab && bytes[at + 1] == 0) {
      fields[count++] = Utf16Text(bytes.substr(start, at - start));
      start = at + 2;
    }
  }
  fields[count++] = Utf16Text(bytes.substr(start));
  return count;
}

}  // namespace

// Adds no escapes, unlike printable(): a line feed in the text is still a line feed in the result.
std::string toUtf8(Utf16Text text) {
  std::string out;
  out.reserve(text.size());
  unicode::appendUtf8(text, text.size(), out);
  return out;
}

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  for (const unsigned char* at = begin; at < end;) {
    const unicode::Utf8Step step = unicode::decodeUtf8(at, end);
    if (step.wellFormed) {
      appendShown(step.character, out);
    } else {
      // Each byte of the ill-formed part, as the bytes they are.
      for (unsigned i = 0; i < step.bytes; ++i) {
        // A lone byte 0xFF is shown as \xFF, so bad input stays visible byte by byte.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(at[i]));
        out += escaped;
      }
    }
    at += step.bytes;
  }
  return out;
}

std::string printable(Utf16Text text) {
  std::string out;
  out.reserve(text.size());
  appendPrintable(text, out);
  return out;
}

// Checks neither the command nor the number of fields, so the caller may get 1 to 8. The fields
// point into `bytes`; at an odd size `fields` is left untouched.
bool splitLogRecord(std::string_view bytes, std::vector<Utf16Text>& fields) {
  Utf16Text split[kFieldCount];
  if (bytes.size() % 2 != 0) {
    return false;
  }
  const std::size_t count = splitFields(bytes, split);
  fields.assign(split, split + count);
  return true;
}

// Writes `record` only after every check has passed, so a refused record leaves it unchanged.
bool parseRecordView(std::string_view bytes, RecordView& record, std::string& error) {
  if (bytes.size() % 2 != 0) {
    error = "odd byte count " + std::to_string(bytes.size());
    return false;
  }
  Utf16Text fields[kFieldCount];
  const std::size_t count = splitFields(bytes, fields);
  static const char kCommand[] = "L\0O\0G\0_\0W\0R\0I\0T\0E\0";
  // The literal spells the command in UTF-16 with the low byte first; taking 1 from its size drops
  // the literal's own terminator and leaves 18 bytes for 9 characters.
  if (fields[0].bytes() != std::string_view(kCommand, sizeof kCommand - 1)) {
    error = "unknown command '" + printable(fields[0].first(kShownUnits)) + "'";
    return false;
  }
  if (count < kFieldCount) {
    error = "too few fields (" + std::to_string(count) + " of 8)";
    return false;
  }
  struct NumberField {
    unsigned index;
    const char* name;
    std::int64_t minimum, maximum;
  };
  // The number fields; the index means nothing.
  static const NumberField kNumbers[] = {
      {1, "time", INT32_MIN, INT32_MAX}, {2, "process", 0, UINT32_MAX},
      {3, "thread", 0, UINT32_MAX},      {4, "level", INT32_MIN, INT32_MAX},
      {6, "line", INT32_MIN, INT32_MAX},
  };
  std::int64_t values[kFieldCount] = {};
  for (const NumberField& number : kNumbers) {
    // The ranges let "-1" pass as a level but not as a process, and refuse 4294967296 for a
    // process, so the casts below lose nothing.
    if (!parseDecimal(fields[number.index], number.minimum, number.maximum, values[number.index])) {
      error = std::string("the ") + number.name + " field is not a number: '" +
              printable(fields[number.index].first(kShownUnits)) + "'";
      return false;
    }
  }
  record.time = static_cast<std::int32_t>(values[1]);
  record.processId = static_cast<std::uint32_t>(values[2]);
  record.threadId = static_cast<std::uint32_t>(values[3]);
  record.level = static_cast<std::int32_t>(values[4]);
  record.source = fields[5];
  record.line = static_cast<std::int32_t>(values[6]);
  record.message = fields[7];
  return true;
}

bool parseLogRecord(std::string_view bytes, LogRecord& record, std::string& error) {
  RecordView view;
  if (!parseRecordView(bytes, view, error)) {
    return false;
  }
  record.time = view.time;
  record.processId = view.processId;
  record.threadId = view.threadId;
  record.level = view.level;
  record.source = toUtf8(view.source);
  record.line = view.line;
  record.message = toUtf8(view.message);
  return true;
}

std::string formatLogLine(const RecordView& record, const pipeserver::PeerIdentity& sender) {
  std::string line = formatRecordTime(record.time, ' ');
  line.reserve(line.size() + 96 + record.source.size() + record.message.size());
  line += " process=";
  // If the pipe's peer is process 120, a record naming 120 gives "process=120" and one naming 77
  // gives "process=120 claimed=77"; with no known peer it is "process=? claimed=77". What the
  // record says about itself is thus never shown as confirmed.
  if (!sender.hasProcessId) {
    line += "? claimed=" + std::to_string(record.processId);
  } else if (sender.processId != record.processId) {
    line += std::to_string(sender.processId) + " claimed=" + std::to_string(record.processId);
  } else {
    line += std::to_string(sender.processId);
  }
  if (sender.hasUserId) {
    line += " user=" + std::to_string(sender.userId);
  }
  line += " thread=" + std::to_string(record.threadId) + " level=" + std::to_string(record.level) +
          " source=";
  appendPrintable(record.source, line);
  line += " line=" + std::to_string(record.line) + " message=";
  // The message, whose length is open, comes last. No line feed follows; LineWriter::print adds
  // its own.
  appendPrintable(record.message, line);
  return line;
}

}  // namespace nox::logserver
