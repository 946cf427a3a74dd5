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

// Parses "yyyy-MM-dd HH:mm:ss" (a "T" separator is accepted) as local or UTC time.
std::optional<TimePoint> parseLocal(std::string_view text);
std::optional<TimePoint> parseUtc(std::string_view text);

// Offset of local time from UTC at t, as "+hh:mm" / "-hh:mm".
std::string zoneOffsetText(TimePoint t);

}  // namespace util
