// record_json.h - a record as one JSON object on one line (JSON Lines):
//
//   {"time":"2026-12-22T16:58:41Z","pid":1234,"claimed_pid":99,"uid":1000,
//    "thread":5678,"level":6,"source":".\\x","line":12,"message":"...",
//    "host":"web1"}
//
// "pid" is the verified process id (the claimed one where the system could
// not tell), "claimed_pid" appears only when the record claims another,
// "uid" only where the system gives it (POSIX). Every character outside
// printable ASCII is written as a \u escape, so that the line is ASCII and
// no reader (one that splits at U+2028 or NEL, say) sees two lines.
#ifndef NOX_LOGSERVER_RECORD_JSON_H
#define NOX_LOGSERVER_RECORD_JSON_H

#include <string>

#include "log_record.h"
#include "record_origin.h"

namespace nox::logserver {

// The record's JSON line, without a line break at its end.
std::string formatJsonLine(const RecordView& record, const pipeserver::PeerIdentity& origin,
                           const std::string& hostName);

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RECORD_JSON_H
