// When a backup profile runs next, whether it is due now, and whether its stored next run
// is so stale that it has to be computed again.
//
// The rules work on local wall-clock time (localtime_r/mktime, so TZ is honoured) and on the
// run-time texts kept in backup_profiles: "yyyy-MM-dd HH:mm:ss", or one of the special
// texts "TBD", "Completed", "Never" and the empty text. The current time is always passed
// in, so callers (and tests) own the clock. Apart from the lines they write through
// schedulerLog, the rules have no effect; none of them throws. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/time_format.hpp"

namespace backup_scheduler {

// Profile is fired at `now`: from its next run up to, not including, five full minutes after.
bool isProfileDue(std::string_view nextRun, util::TimePoint now);
// Six or more whole minutes after the next run: a new one must be computed.
bool isProfilePastDue(std::string_view nextRun, util::TimePoint now);
// The next run for the schedule ("once", "daily", "weekly"; time "H:M"; a full capitalised
// day name for weekly), as a point-in-time text, "Completed" (a once-profile that has run)
// or "TBD" (the schedule is invalid; the reason is logged).
std::string computeProfileNextRun(std::string_view scheduleType, std::string_view scheduleTime,
                                  std::string_view scheduleDay, std::string_view lastRun, util::TimePoint now);

// Strict reading of a run-time text as local time: exactly "yyyy-MM-dd HH:mm:ss" with a
// real calendar date. Throws std::invalid_argument naming what is wrong.
util::TimePoint parseRunTime(std::string_view text);
// Whole minutes in now - nextRun, rounded toward zero.
std::int64_t minutesSince(util::TimePoint nextRun, util::TimePoint now);

}  // namespace backup_scheduler
