// When a backup profile runs next.
//
// calculateNextRun turns a profile's schedule (type "once", "daily", "weekly" or "monthly",
// compared in lower case; a time "H:M"; a weekday name or a day of the month) into the
// next run as local time "yyyy-MM-dd HH:mm:ss", or "" when it cannot be computed (the
// reason is printed as a "[Scheduler]" console line). The profile routes store the result
// as next_run; both schedulers advance profiles with it.
//
// Pure apart from the clock and the time zone (TZ is honoured); never throws; thread-safe.
#pragma once

#include <string>

#include "util/time_format.hpp"

namespace jobs {

std::string calculateNextRun(const std::string& scheduleType, const std::string& scheduleTime,
                             const std::string& scheduleDay);

// The same, computed as if the clock showed `now`.
std::string calculateNextRunAt(const std::string& scheduleType, const std::string& scheduleTime,
                               const std::string& scheduleDay, util::TimePoint now);

// The weekday (0 = Sunday .. 6 = Saturday) that a weekly profile's day names: full English
// names and three-letter abbreviations, ASCII case ignored; any other text gives Monday.
int weekdayFromName(const std::string& day);

}  // namespace jobs
