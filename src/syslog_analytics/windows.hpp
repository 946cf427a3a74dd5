// Time windows of the syslog queries.
//
// The receiver stores `timestamp` (and the aggregator `hour_bucket`) as local time, so every
// window start is computed here as local time "yyyy-MM-dd HH:mm:ss" and bound as a statement
// parameter: stored texts are compared with texts of the same clock, never with SQLite's UTC
// datetime('now'). Under TZ=UTC this is the same window as datetime('now', '-N ...').
//
//   localTextBefore - the local time `seconds` before `now`; "0001-01-01 00:00:00" for
//                     anything before the year 1; std::overflow_error("over- or underflow")
//                     when the arithmetic does not fit in 64 bits;
//   ageCutoff       - the same for `hours` before `now`;
//   hoursOfDays     - days × 24 truncated toward zero; a product that is not a number or lies
//                     outside 64 bits gives the most negative integer;
//   dayWindow,
//   hourWindow      - the start of a window of so many days (fractions allowed) or hours:
//                     nullopt for a negative length, an infinite one or one that is not a
//                     number (bound as NULL, so no row is in the window), the year 1 for a window longer than
//                     the clock can count (every row is in it).
// Pure functions of their arguments and the local time zone; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/database.hpp"
#include "util/time_format.hpp"

namespace syslog_analytics {

inline constexpr const char* kYearOneText = "0001-01-01 00:00:00";

std::string localTextBefore(util::TimePoint now, std::int64_t seconds);
std::string ageCutoff(util::TimePoint now, std::int64_t hours);
std::int64_t hoursOfDays(double days);
std::optional<std::string> dayWindow(util::TimePoint now, double days);
std::optional<std::string> hourWindow(util::TimePoint now, std::int64_t hours);

// A window start as a statement parameter: NULL when there is no window.
util::SqlValue windowParam(const std::optional<std::string>& start);

}  // namespace syslog_analytics
