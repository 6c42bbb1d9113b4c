// log_record.h - the log server's reading of one "LOG_WRITE" record: the
// UTF-16 text of eight TAB-separated fields that a client sends over the
// pipe, and the readable line printed for it.
//
// The server reads a record where its bytes lie (the framer's, for as long
// as it hands them over): the number fields become numbers, the source and
// the message stay views of their UTF-16 units, and each output converts
// them once, into the form it writes.
#ifndef NOX_LOGSERVER_LOG_RECORD_H
#define NOX_LOGSERVER_LOG_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logserver/system/pipe_server.h"

namespace nox::logserver {

// The most bytes one record may take, its terminator not counted.
constexpr std::size_t kMaxRecordBytes = std::size_t{1024} * 1024;

// UTF-16LE text where it lies: a view of an even number of bytes, valid as
// long as they are.
class Utf16Text {
 public:
  Utf16Text() = default;
  // `bytes` holds whole units (an even count).
  explicit Utf16Text(std::string_view bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size() / 2; }
  bool empty() const { return bytes_.empty(); }
  char16_t operator[](std::size_t unit) const {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes_[2 * unit]) |
                                 static_cast<unsigned char>(bytes_[2 * unit + 1]) << 8);
  }
  // The first `units` units (all when there are fewer).
  Utf16Text first(std::size_t units) const { return Utf16Text(bytes_.substr(0, 2 * units)); }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// The UTF-8 form of `text`; a lone surrogate becomes U+FFFD, since a record
// is shown whatever its text holds.
std::string toUtf8(Utf16Text text);

// A record read in place: its text fields view the record's bytes.
struct RecordView {
  std::int32_t time = 0;  // low 32 bits of the seconds since 1970, signed
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::int32_t level = 0;
  Utf16Text source;
  std::int32_t line = 0;
  Utf16Text message;  // TABs kept
};

// Reads the record in `bytes` (UTF-16LE units, its terminator already
// removed) where it lies: `record`'s text fields view `bytes`. False with
// `error` set when it is not a well-formed "LOG_WRITE" record (an odd byte
// count, another command, fewer than eight fields, a number field that is
// not a decimal number of its range).
bool parseRecordView(std::string_view bytes, RecordView& record, std::string& error);

// A record that keeps its own text, in UTF-8, for readers that keep records
// beyond their bytes (the tests' log capture).
struct LogRecord {
  std::int32_t time = 0;
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::int32_t level = 0;
  std::string source;  // UTF-8
  std::int32_t line = 0;
  std::string message;  // UTF-8, TABs kept
};

// parseRecordView, with the text converted to UTF-8.
bool parseLogRecord(std::string_view bytes, LogRecord& record, std::string& error);

// The fields of the record in `bytes` (UTF-16LE units, its terminator
// already removed): the first seven TABs end the first seven fields and the
// eighth, the message, is the rest with its TABs; a record with fewer TABs
// has fewer fields. False for an odd byte count. The fields view `bytes`.
bool splitLogRecord(std::string_view bytes, std::vector<Utf16Text>& fields);

// The record as one readable line (no line break at its end):
//   2026-12-22 16:58:41Z process=1234 user=1000 thread=5678 level=6 source=.\x line=12 message=...
// The process is the sender's as the system knows it (`sender`); the one
// that the record claims follows as claimed=N when it differs, and stands
// after "process=? claimed=" when the system did not tell. The user is shown
// when the system told it (POSIX).
// In the source and message every C0 control (TAB too), DEL, C1 control
// (U+0080-U+009F), U+2028 and U+2029 is shown escaped: \t, \n, \r, \xHH or
// \uHHHH, and a lone surrogate as U+FFFD. So a record is always one line,
// for every reader's idea of a line break.
std::string formatLogLine(const RecordView& record, const pipeserver::PeerIdentity& sender);

// UTF-8 `text` with every such code point escaped as above, and every byte
// that is no part of a well-formed UTF-8 sequence as \xHH, so that it always
// stays one line for every reader.
std::string printable(const std::string& text);
// The same for UTF-16 text, in UTF-8.
std::string printable(Utf16Text text);

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_LOG_RECORD_H
