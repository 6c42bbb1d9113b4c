// log_record.h - the log server's reading of one "LOG_WRITE" record: the
// UTF-16 text of eight TAB-separated fields that a client sends over the
// pipe, and the readable line printed for it.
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

struct LogRecord {
  std::int32_t time = 0;  // low 32 bits of the seconds since 1970, signed
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::int32_t level = 0;
  std::string source;  // UTF-8
  std::int32_t line = 0;
  std::string message;  // UTF-8, TABs kept
};

// The fields of the record in `bytes` (UTF-16LE units, its terminator
// already removed): the first seven TABs end the first seven fields and the
// eighth, the message, is the rest with its TABs; a record with fewer TABs
// has fewer fields. False for an odd byte count. parseLogRecord reads the
// fields; the tests' log capture splits records with it too.
bool splitLogRecord(std::string_view bytes, std::vector<std::u16string>& fields);

// Reads the record in `bytes`: UTF-16LE units, its terminator already
// removed. False with `error` set when it is not a well-formed "LOG_WRITE"
// record (an odd byte count, another command, fewer than eight fields, a
// number field that is not a decimal number of its range).
bool parseLogRecord(std::string_view bytes, LogRecord& record, std::string& error);

// The record as one readable line (no line break at its end):
//   2026-12-22 16:58:41Z process=1234 user=1000 thread=5678 level=6 source=.\x line=12 message=...
// The process is the sender's as the system knows it (`sender`); the one
// that the record claims follows as claimed=N when it differs, and stands
// after "process=? claimed=" when the system did not tell. The user is shown
// when the system told it (POSIX).
// In the source and message every C0 control (TAB too), DEL, C1 control
// (U+0080-U+009F), U+2028 and U+2029 is shown escaped: \t, \n, \r, \xHH or
// \uHHHH. So a record is always one line, for every reader's idea of a line
// break.
std::string formatLogLine(const LogRecord& record, const pipeserver::PeerIdentity& sender);

// `text` with every such code point, and every byte that is not UTF-8, made
// visible as above, so that it always stays one line for every reader.
std::string printable(const std::string& text);

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_LOG_RECORD_H
