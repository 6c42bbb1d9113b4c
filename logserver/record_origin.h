// record_origin.h - which process id the outputs show for a record: the one
// the system reports for the sender's connection where it can tell, else the
// one the record claims.
#ifndef NOX_LOGSERVER_RECORD_ORIGIN_H
#define NOX_LOGSERVER_RECORD_ORIGIN_H

#include <cstdint>

#include "log_record.h"
#include "logserver/system/pipe_server.h"

namespace nox::logserver {

// The sender as the system knows it (process id; user id on POSIX) is
// pipeserver::PeerIdentity, one type from the pipe to every output.
inline std::uint32_t shownProcessId(const RecordView& record,
                                    const pipeserver::PeerIdentity& origin) {
  return origin.hasProcessId ? origin.processId : record.processId;
}

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RECORD_ORIGIN_H
