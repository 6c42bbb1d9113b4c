// record_time.h - a record's time field (the low 32 bits of the seconds
// since 1970, signed) as a UTC date and time.
#ifndef NOX_LOGSERVER_RECORD_TIME_H
#define NOX_LOGSERVER_RECORD_TIME_H

#include <cstdint>
#include <string>

namespace nox::logserver {

// "YYYY-MM-DD<separator>hh:mm:ssZ" in UTC: with 'T', the ISO 8601 and
// RFC 5424 form; the readable line uses ' '.
std::string formatRecordTime(std::int32_t time, char separator);

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RECORD_TIME_H
