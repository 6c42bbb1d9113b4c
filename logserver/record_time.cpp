// record_time.cpp - civil dates from the record's seconds.
#include "record_time.h"

#include <cstdio>

namespace nox::logserver {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthIndex 10, which gives
  // 1970-01-01.
  days += 719468;
  // Division truncates toward zero; the subtraction rounds negative days down, so that dayOfEra
  // stays within 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::string formatRecordTime(std::int32_t time, char separator) {
  const std::int64_t seconds = time;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Before 1970 the remainder is negative: -1 gives day 0 and rest -1, which become day -1 and
  // 86399, 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int year = 0;
  unsigned month = 0, day = 0;
  civilFromDays(days, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02u:%02u:%02uZ", year, month, day, separator,
                static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                static_cast<unsigned>(rest % 60));
  return text;
}

}  // namespace nox::logserver
