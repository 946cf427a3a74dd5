/*
 * Converts between system_clock time points, calendar fields and the text forms described in the
 * header. Every path goes through a std::tm: gmtime_r or localtime_r for moments, mktime or timegm
 * for fields, and strftime for text. The parse functions read the fields with sscanf and pass them
 * to the same conversions.
 */
#include "util/time_format.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace util {
namespace {
std::tm toTm(TimePoint t, bool utc) {
  const std::time_t seconds = SystemClock::to_time_t(t);
  std::tm tm{};
  if (utc) gmtime_r(&seconds, &tm);
  else localtime_r(&seconds, &tm);
  return tm;
}

std::tm toTm(const CalendarFields& f) {
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  // -1 lets mktime decide whether daylight saving applies to these fields.
  tm.tm_isdst = -1;
  return tm;
}

std::optional<CalendarFields> parseFields(std::string_view text) {
  int y, mo, d, h, mi, s;
  char sep;
  // Only the first 19 characters are read, so fractions of a second or a zone after them are
  // ignored.
  const std::string copy(text.substr(0, 19));
  if (copy.size() != 19 ||
      std::sscanf(copy.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s) != 7 ||
      (sep != ' ' && sep != 'T'))
    return std::nullopt;
  // Day 31 passes for every month and is carried over by the conversion. Second 60 allows for a
  // leap second.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return CalendarFields{y, mo, d, h, mi, s};
}
}  // namespace

std::string formatTime(TimePoint t, const char* strftimeFormat, bool utc) {
  const std::tm tm = toTm(t, utc);
  char buffer[128];
  // A result longer than the 128-byte buffer makes strftime return 0, which gives "".
  const std::size_t n = std::strftime(buffer, sizeof buffer, strftimeFormat, &tm);
  return std::string(buffer, n);
}

std::string formatUtc(TimePoint t) { return formatTime(t, "%Y-%m-%d %H:%M:%S", true); }
std::string formatLocal(TimePoint t) { return formatTime(t, "%Y-%m-%d %H:%M:%S", false); }
std::string formatLocalDate(TimePoint t) { return formatTime(t, "%Y-%m-%d", false); }

std::string formatLocalMillis(TimePoint t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  // For moments before 1970 the remainder is negative, so -500 becomes 500.
  return formatLocal(t) + fmt::format(".{:03d}", ms < 0 ? ms + 1000 : ms);
}

std::string zoneOffsetText(TimePoint t) {
  const std::tm tm = toTm(t, false);
  long offset = tm.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  // A tm_gmtoff of -16200 gives "-04:30": 16200 / 3600 is 4, and the 1800 left over is 30 minutes.
  return fmt::format("{}{:02d}:{:02d}", sign, offset / 3600, (offset % 3600) / 60);
}

std::string formatIsoLocal(TimePoint t) {
  return formatTime(t, "%Y-%m-%dT%H:%M:%S", false) + zoneOffsetText(t);
}

std::optional<TimePoint> timePointFromSeconds(std::time_t seconds) {
  constexpr auto kLimit =
      std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count() - 1;
  // kLimit is one second below the largest whole number of seconds the duration can hold, and the
  // check is the same on both sides of zero.
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  return SystemClock::from_time_t(seconds);
}

std::optional<std::time_t> localSeconds(const CalendarFields& fields) {
  std::tm tm = toTm(fields);
  const std::time_t seconds = std::mktime(&tm);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return seconds;
}

std::optional<TimePoint> localTimePoint(const CalendarFields& fields) {
  const auto seconds = localSeconds(fields);
  return seconds ? timePointFromSeconds(*seconds) : std::nullopt;
}

std::optional<TimePoint> utcTimePoint(const CalendarFields& fields) {
  // timegm cannot fail for int fields with a 64-bit time_t; its -1 is the second before 1970.
  std::tm tm = toTm(fields);
  return timePointFromSeconds(timegm(&tm));
}

std::time_t localSecondsFast(const CalendarFields& fields) {
  std::tm tm = toTm(fields);
  const std::time_t asUtc = timegm(&tm);
  std::time_t guess = asUtc;
  for (int round = 0; round < 2; ++round) {
    std::tm probe{};
    localtime_r(&guess, &probe);
    // Round one reads the offset at the fields taken as UTC. Round two reads it again at the
    // corrected moment, which matters when the two moments lie on different sides of a zone
    // change.
    guess = asUtc - probe.tm_gmtoff;
  }
  return guess;
}

CalendarFields localCalendar(TimePoint t) {
  const std::tm tm = toTm(t, false);
  return CalendarFields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<TimePoint> parseLocal(std::string_view text) {
  auto fields = parseFields(text);
  return fields ? localTimePoint(*fields) : std::nullopt;
}

std::optional<TimePoint> parseUtc(std::string_view text) {
  auto fields = parseFields(text);
  return fields ? utcTimePoint(*fields) : std::nullopt;
}

}  // namespace util
