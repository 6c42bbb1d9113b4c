// record_origin.h - what the log server knows of a record's sender beside
// what the record itself claims.
#ifndef NOX_LOGSERVER_RECORD_ORIGIN_H
#define NOX_LOGSERVER_RECORD_ORIGIN_H

#include <cstdint>
#include <optional>

#include "log_record.h"

namespace nox::logserver {

// The sender's identity as the system reports it for the connection, where
// the system can tell.
struct RecordOrigin {
  std::optional<std::uint32_t> processId;  // verified process id
  std::optional<std::uint32_t> userId;     // POSIX only
};

// The process id that outputs show: the verified one where known, else the
// one the record claims.
inline std::uint32_t shownProcessId(const LogRecord& record, const RecordOrigin& origin) {
  return origin.processId.value_or(record.processId);
}

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RECORD_ORIGIN_H
