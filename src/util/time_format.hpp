// Time formats used in the databases, the logs and the JSON replies.
//
//   "yyyy-MM-dd HH:mm:ss"            formatUtc / formatLocal (database text)
//   "yyyy-MM-ddTHH:mm:ss+hh:mm"      formatIsoLocal (times in replies and exports)
//   "yyyy-MM-dd HH:mm:ss.fff"        formatLocalMillis (server log)
// Local time goes through localtime_r, so TZ is honoured. Thread-safe.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace util {

using SystemClock = std::chrono::system_clock;
using TimePoint = SystemClock::time_point;

std::string formatUtc(TimePoint t);
std::string formatLocal(TimePoint t);
std::string formatLocalDate(TimePoint t);       // yyyy-MM-dd
std::string formatLocalMillis(TimePoint t);
std::string formatIsoLocal(TimePoint t);        // with the zone offset
std::string formatTime(TimePoint t, const char* strftimeFormat, bool utc);

inline std::string nowUtcText() { return formatUtc(SystemClock::now()); }
inline std::string nowLocalText() { return formatLocal(SystemClock::now()); }

// Seconds since the epoch as a time point, or nothing when the nanosecond clock cannot hold
// them (outside the years 1678 to 2261): dates read from devices and files can say anything.
std::optional<TimePoint> timePointFromSeconds(std::time_t seconds);

// A date and time of day as people write it: month 1-12, day 1-31. Fields out of range are
// carried over (day 32 of January is the 1st of February, day 0 the last of the month
// before), so calendar steps are done by adding to a field.
struct CalendarFields {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The one way from calendar fields to a moment. Local time follows the zone's rules as
// mktime does (in an hour a daylight-saving change skips, the offset before the change
// applies). nullopt when the moment cannot be represented (localSeconds), or when the
// nanosecond clock cannot hold it, outside the years 1678 to 2261 (the time points).
std::optional<std::time_t> localSeconds(const CalendarFields& fields);
std::optional<TimePoint> localTimePoint(const CalendarFields& fields);
std::optional<TimePoint> utcTimePoint(const CalendarFields& fields);
// As localSeconds without mktime's re-reading of the zone on every call (several
// microseconds each), for paths that convert every message; two rounds of localtime_r
// settle the offset. Differs from localSeconds only inside a skipped or repeated hour.
std::time_t localSecondsFast(const CalendarFields& fields);
// The local calendar fields of a moment.
CalendarFields localCalendar(TimePoint t);

// Parses "yyyy-MM-dd HH:mm:ss" (a "T" separator is accepted) as local or UTC time.
std::optional<TimePoint> parseLocal(std::string_view text);
std::optional<TimePoint> parseUtc(std::string_view text);

// Offset of local time from UTC at t, as "+hh:mm" / "-hh:mm".
std::string zoneOffsetText(TimePoint t);

}  // namespace util
