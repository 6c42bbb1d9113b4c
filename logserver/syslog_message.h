// syslog_message.h - a record as an RFC 5424 syslog message, for the log
// server's forwarding to a collector.
//
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID LOG_WRITE
//       [nox@32473 thread="..." source="..." line="..."] MSG
//
// PRI is facility * 8 + the severity of the record's level (the table in
// syslog_message.cpp). TIMESTAMP is the record's own time, HOSTNAME this
// server's, APP-NAME the program's file name from the message prefix
// "[][name.exe]", PROCID the verified process id (the claimed one where the
// system could not tell). MSG is the whole message as the client sent it,
// prefix included, in UTF-8 after the byte order mark that RFC 5424 (6.4)
// asks for, so that a text that starts with U+FEFF keeps it.
#ifndef NOX_LOGSERVER_SYSLOG_MESSAGE_H
#define NOX_LOGSERVER_SYSLOG_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "log_record.h"
#include "record_origin.h"

namespace nox::logserver {

constexpr int kLocal0 = 16;  // the default facility

// The sender's part of every message.
struct SyslogHeader {
  int facility = kLocal0;  // 0 to 23
  std::string hostName;    // this machine's; "-" in the message when empty
};

// The syslog severity (0 emergency ... 7 debug) of a record's level. Levels
// run as severities do: the smaller, the more severe.
int severityOfLevel(std::int32_t level);
// The severity's name ("emergency" ... "debug").
const char* severityName(int severity);

// The facility named by `text`: a name of RFC 5424's table ("kern", "user",
// ..., "local0" to "local7") or its number, 0 to 23.
bool parseFacility(const std::string& text, int& facility);
// The name of facility 0 to 23 ("kern" ... "local7").
const char* facilityName(int facility);

// APP-NAME: the program's file name between the brackets of the message
// prefix "[][name]", in printable ASCII (any other character shown as '_'),
// at most 48 characters; "-" when the message has no such prefix.
std::string appNameOf(const std::string& message);

// A message longer than this is cut (at a character boundary): it stays
// below the size of a UDP datagram.
constexpr std::size_t kMaxSyslogMessageBytes = 65000;

std::string formatSyslogMessage(const RecordView& record, const pipeserver::PeerIdentity& origin,
                                const SyslogHeader& header,
                                std::size_t maxBytes = kMaxSyslogMessageBytes);

// The server's own message telling that `dropped` records were lost before
// this collector took them again: APP-NAME "logserver", MSGID "LOG_DROPPED",
// severity warning, [nox@32473 dropped="N"].
std::string formatDropNotice(std::uint64_t dropped, std::int32_t time,
                             std::uint32_t serverProcessId, const SyslogHeader& header);

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_SYSLOG_MESSAGE_H
