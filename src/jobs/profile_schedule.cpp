// Times are built field by field in local time and normalised by mktime, so a day added
// at the end of a month rolls over correctly and daylight-saving changes are honoured.
// A day of the month that the month lacks is an error, not a silent move to the next
// month: a profile set for the 31st must not run on the 1st.
#include "jobs/profile_schedule.hpp"

#include <ctime>
#include <stdexcept>

#include "util/console.hpp"
#include "util/strings.hpp"

namespace jobs {
namespace {

// Pairs a weekday's full and short lower-case names with its tm_wday number.
struct WeekdayName {
  const char* full;
  const char* shortName;
  int weekday;  // tm_wday
};

// The list starts at Monday, but the numbers follow tm_wday, where Sunday is 0.
constexpr WeekdayName kWeekdays[] = {
    {"monday", "mon", 1}, {"tuesday", "tue", 2}, {"wednesday", "wed", 3}, {"thursday", "thu", 4},
    {"friday", "fri", 5}, {"saturday", "sat", 6}, {"sunday", "sun", 0},
};

// Text that is not an integer throws here; calculateNextRunAt catches it, prints a console line
// and returns "".
std::int64_t parseField(const std::string& text) {
  auto value = util::parseInt64(text);
  if (!value) util::throwInvalidInteger(text);
  return *value;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month counts from 0 like tm_mon, so month 1 of a leap year gives 29 days.
int daysInMonth(int year, int month /* 0..11 */) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && isLeap(year) ? 29 : kDays[month];
}

// Local time year/month/day hour:minute:00; fields out of range are normalised.
std::time_t localTime(int year, int month, int day, int hour, int minute) {
  // util::localSeconds takes a 1-based month, hence month + 1.
  const auto t = util::localSeconds({year, month + 1, day, hour, minute, 0});
  if (!t) throw std::runtime_error("time cannot be represented");
  return *t;
}

std::tm toLocal(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::time_t checkedDay(int year, int month, std::int64_t day, int hour, int minute) {
  if (day < 1 || day > 31) throw std::out_of_range("day of month out of range: " + std::to_string(day));
  // Example: day 31 with month 3 of 2023 throws "day 31 does not exist in 2023-04". The leading
  // "0" pads the months before October.
  if (day > daysInMonth(year, month))
    throw std::out_of_range("day " + std::to_string(day) + " does not exist in " + std::to_string(year) + "-" +
                            (month < 9 ? "0" : "") + std::to_string(month + 1));
  return localTime(year, month, static_cast<int>(day), hour, minute);
}

}  // namespace

int weekdayFromName(const std::string& day) {
  const std::string lower = util::toLower(day);
  for (const auto& w : kWeekdays)
    if (lower == w.full || lower == w.shortName) return w.weekday;
  return 1;
}

std::string calculateNextRunAt(const std::string& scheduleType, const std::string& scheduleTime,
                               const std::string& scheduleDay, util::TimePoint nowPoint) {
  try {
    const auto pieces = util::split(scheduleTime, ':');
    // A time without a colon, such as "9", gives "" with no console line. Pieces after the minute,
    // such as seconds, are ignored.
    if (pieces.size() < 2) return "";
    const std::int64_t hour = parseField(pieces[0]);
    const std::int64_t minute = parseField(pieces[1]);
    if (hour < 0 || hour > 23) throw std::out_of_range("hour out of range: " + std::to_string(hour));
    if (minute < 0 || minute > 59) throw std::out_of_range("minute out of range: " + std::to_string(minute));
    const int h = static_cast<int>(hour);
    const int m = static_cast<int>(minute);

    const std::time_t now = util::SystemClock::to_time_t(nowPoint);
    const std::tm today = toLocal(now);
    const int year = today.tm_year + 1900;
    const int month = today.tm_mon;
    const std::string type = util::toLower(scheduleType);

    std::time_t next;
    if (type == "once" || type == "daily") {
      next = localTime(year, month, today.tm_mday, h, m);
      // A time equal to now still counts as today. Example: 08:00 checked at 09:00 gives tomorrow
      // at 08:00, and localTime normalises a day past the month's end.
      if (next < now) next = localTime(year, month, today.tm_mday + 1, h, m);
    } else if (type == "weekly") {
      const int target = weekdayFromName(scheduleDay);
      int offset = 0;
      next = localTime(year, month, today.tm_mday, h, m);
      // Walks forward one day at a time from today until the weekday matches and the time is not
      // past, which takes at most seven steps. For example, a Wednesday 09:00 schedule checked on
      // Wednesday at 10:00 lands on the next Wednesday.
      while (toLocal(next).tm_wday != target || next < now) {
        ++offset;
        next = localTime(year, month, today.tm_mday + offset, h, m);
      }
    } else if (type == "monthly") {
      // A day that is not an integer falls back to the 1st. An integer outside 1..31, or one the
      // month lacks, throws in checkedDay.
      const std::int64_t day = util::parseInt64(scheduleDay).value_or(1);
      next = checkedDay(year, month, day, h, m);
      if (next < now) {
        const bool december = month == 11;
        // Only the following month is tried. A day-31 schedule that has passed on January 31 asks
        // for February 31, which throws, so the result is "".
        next = checkedDay(december ? year + 1 : year, december ? 0 : month + 1, day, h, m);
      }
    } else {
      return "";
    }
    return util::formatLocal(util::SystemClock::from_time_t(next));
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[Scheduler] Error calculating next run: ") + e.what());
    return "";
  }
}

std::string calculateNextRun(const std::string& scheduleType, const std::string& scheduleTime,
                             const std::string& scheduleDay) {
  return calculateNextRunAt(scheduleType, scheduleTime, scheduleDay, util::SystemClock::now());
}

}  // namespace jobs
