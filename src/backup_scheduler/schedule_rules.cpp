// The three schedule types compare with the current time differently on purpose: "once"
// moves to the next day only when today's time is strictly earlier than now, "daily" also
// when it equals now, "weekly" moves on a week only when the day is today and the time is
// not later than now. Calendar steps go through mktime on a local broken-down time, so a
// day later is the same wall-clock time across a daylight-saving change.
#include "backup_scheduler/schedule_rules.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <ctime>
#include <stdexcept>

#include "backup_scheduler/scheduler_log.hpp"
#include "util/strings.hpp"

namespace backup_scheduler {
namespace {

// These texts are never due and never past due. "TBD" and "Completed" are also what
// computeProfileNextRun returns.
bool isSpecialNextRun(std::string_view text) {
  return text.empty() || text == "TBD" || text == "Completed" || text == "Never";
}

// The index plus one gives Monday = 1 through Sunday = 7. Matching is exact and case-sensitive, so
// "monday" gives 0.
constexpr std::array<std::string_view, 7> kDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// 1 (Monday) .. 7 (Sunday), 0 for a text that names no day.
int dayNumber(std::string_view day) {
  for (std::size_t i = 0; i < kDayNames.size(); ++i)
    if (kDayNames[i] == day) return static_cast<int>(i) + 1;
  return 0;
}

// Used only to read the weekday of now in local time.
std::tm localTm(util::TimePoint t) {
  const std::time_t seconds = util::SystemClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

// Today's date of `now` plus `days`, at hour:minute:00 local time.
util::TimePoint atLocalTime(util::TimePoint now, int days, int hour, int minute) {
  const util::CalendarFields today = util::localCalendar(now);
  // today.day + days may run past the month's end (for example 31 + 1); the fields are handed to
  // localSeconds as they are.
  const auto seconds = util::localSeconds({today.year, today.month, today.day + days, hour, minute, 0});
  // computeProfileNextRun catches this and returns "TBD".
  if (!seconds) throw std::runtime_error("local time out of range");
  return util::SystemClock::from_time_t(*seconds);
}

// Reads text[at] and text[at + 1] without a bounds check. parseRunTime confirms the size is 19
// before any call.
bool twoDigits(std::string_view text, std::size_t at) {
  return std::isdigit(static_cast<unsigned char>(text[at])) && std::isdigit(static_cast<unsigned char>(text[at + 1]));
}

// Assumes every character is a digit; it is called only after the twoDigits checks pass.
int number(std::string_view text, std::size_t at, std::size_t length) {
  int value = 0;
  for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1..12. parseRunTime's condition tests the month range before calling this, so the
// index stays in the array.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

util::TimePoint parseRunTime(std::string_view text) {
  // yyyy-MM-dd HH:mm:ss
  // 0123456789012345678
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || !twoDigits(text, 0) || !twoDigits(text, 2) || !twoDigits(text, 5) ||
      !twoDigits(text, 8) || !twoDigits(text, 11) || !twoDigits(text, 14) || !twoDigits(text, 17))
    throw std::invalid_argument("not a date and time of the form yyyy-MM-dd HH:mm:ss");
  const int year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
  const int hour = number(text, 11, 2), minute = number(text, 14, 2), second = number(text, 17, 2);
  // "2023-02-29 10:00:00" is rejected because 2023 is not a leap year. Hours, minutes and seconds
  // cannot be negative because they are made only of digits.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    throw std::invalid_argument("date or time out of range");
  const std::optional<util::TimePoint> at = util::localTimePoint({year, month, day, hour, minute, second});
  if (!at) throw std::invalid_argument("date and time out of range");
  return *at;
}

// The result is positive when now is later than nextRun.
std::int64_t minutesSince(util::TimePoint nextRun, util::TimePoint now) {
  // duration_cast truncates toward zero: 4 min 59.9 s is 4, -30 s is 0.
  return std::chrono::duration_cast<std::chrono::minutes>(now - nextRun).count();
}

bool isProfileDue(std::string_view nextRun, util::TimePoint now) {
  try {
    if (isSpecialNextRun(nextRun)) return false;
    const util::TimePoint next = parseRunTime(nextRun);
    const std::int64_t minutes = minutesSince(next, now);
    // With next 10:00:00, now 10:04:59 gives 4 and is due, while 10:05:00 gives 5 and is not. next
    // <= now keeps times up to 59 s early out, since those also truncate to 0.
    if (next <= now && minutes <= 4) {
      schedulerLog("INFO", fmt::format("Schedule matched: next_run={}, now={}, minutes_since={}", nextRun,
                                       util::formatLocal(now), minutes));
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    schedulerLog("WARN", fmt::format("Error parsing next_run '{}': {}", nextRun, e.what()));
    return false;
  } catch (...) {
    schedulerLog("WARN", fmt::format("Error parsing next_run '{}': unknown error", nextRun));
    return false;
  }
}

// Unlike isProfileDue, a parse error here is swallowed without a log line.
bool isProfilePastDue(std::string_view nextRun, util::TimePoint now) {
  try {
    if (isSpecialNextRun(nextRun)) return false;
    const util::TimePoint next = parseRunTime(nextRun);
    if (!(next < now)) return false;
    // With next 10:00, now 10:05:59 gives 5 and is not past due, while 10:06:00 gives 6. Between 5
    // and 6 minutes a profile is neither due nor past due.
    return minutesSince(next, now) > 5;
  } catch (...) {
    return false;
  }
}

std::string computeProfileNextRun(std::string_view scheduleType, std::string_view scheduleTime,
                                  std::string_view scheduleDay, std::string_view lastRun, util::TimePoint now) {
  try {
    // "9:30" splits into two parts; "9:30:00" gives three and ends in "TBD".
    const std::vector<std::string> parts = util::split(scheduleTime, ':');
    if (parts.size() != 2) {
      schedulerLog("WARN", fmt::format("Invalid schedule time format: {}", scheduleTime));
      return "TBD";
    }
    const std::int64_t hour = util::requireInt64(parts[0]);
    const std::int64_t minute = util::requireInt64(parts[1]);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
      schedulerLog("WARN", fmt::format("Invalid time values: {}:{}", hour, minute));
      return "TBD";
    }
    const int h = static_cast<int>(hour), m = static_cast<int>(minute);

    if (scheduleType == "once") {
      // The two-quote text "''" is treated like an empty last run. Any other text means the
      // profile has already run.
      if (!lastRun.empty() && lastRun != "''") return "Completed";
      util::TimePoint at = atLocalTime(now, 0, h, m);
      if (at < now) at = atLocalTime(now, 1, h, m);
      return util::formatLocal(at);
    }
    if (scheduleType == "daily") {
      util::TimePoint at = atLocalTime(now, 0, h, m);
      if (at <= now) at = atLocalTime(now, 1, h, m);
      return util::formatLocal(at);
    }
    if (scheduleType == "weekly") {
      if (scheduleDay.empty()) {
        schedulerLog("WARN", "Weekly schedule requires a day of week");
        return "TBD";
      }
      const int target = dayNumber(scheduleDay);
      if (target == 0) {
        schedulerLog("WARN", fmt::format("Invalid day of week: {}", scheduleDay));
        return "TBD";
      }
      const int wday = localTm(now).tm_wday;  // 0 = Sunday
      // tm_wday counts Sunday as 0; it becomes 7 to match dayNumber.
      const int current = wday == 0 ? 7 : wday;
      int days = target - current;
      // Target Monday (1) on a Wednesday (3) gives -2, then 5 days ahead.
      if (days < 0) days += 7;
      util::TimePoint at = atLocalTime(now, days, h, m);
      // Only the same weekday can be already passed; then the run moves a full week ahead.
      if (days == 0 && at <= now) at = atLocalTime(now, 7, h, m);
      return util::formatLocal(at);
    }
    schedulerLog("WARN", fmt::format("Unknown schedule type: {}", scheduleType));
    return "TBD";
  } catch (const std::exception& e) {
    schedulerLog("ERROR", fmt::format("Error calculating next run: {}", e.what()));
    return "TBD";
  } catch (...) {
    schedulerLog("ERROR", "Error calculating next run: unknown error");
    return "TBD";
  }
}

}  // namespace backup_scheduler
