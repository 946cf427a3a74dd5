// Window starts as local-time texts (see windows.hpp). The arithmetic is checked so a huge
// request never wraps around into a window in the future.
#include "syslog_analytics/windows.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace syslog_analytics {
namespace {

constexpr std::int64_t kYearOne = -62135596800;  // 0001-01-01 00:00:00 UTC

std::int64_t checked(bool overflowed, std::int64_t value) {
  if (overflowed) throw std::overflow_error("over- or underflow");
  return value;
}

}  // namespace

std::string localTextBefore(util::TimePoint now, std::int64_t seconds) {
  const std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::int64_t cutoff = 0;
  checked(__builtin_sub_overflow(nowSeconds, seconds, &cutoff), 0);
  // A day of margin keeps the zone offset from taking a cut-off of year 1 to year 0.
  if (cutoff < kYearOne + 86400) return kYearOneText;
  const std::time_t t = static_cast<std::time_t>(cutoff);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return kYearOneText;
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string ageCutoff(util::TimePoint now, std::int64_t hours) {
  std::int64_t seconds = 0;
  checked(__builtin_mul_overflow(hours, 3600, &seconds), 0);
  return localTextBefore(now, seconds);
}

std::int64_t hoursOfDays(double days) {
  const double hours = std::trunc(days * 24.0);
  // 2^63 is exactly representable; anything at or beyond it (or NaN) does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(hours > -kLimit && hours < kLimit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(hours);
}

std::optional<std::string> dayWindow(util::TimePoint now, double days) {
  if (!std::isfinite(days) || days < 0) return std::nullopt;
  const double seconds = std::round(days * 86400.0);
  // Longer than the clock reaches back: every stored row is in the window.
  if (seconds >= 1e17) return std::string(kYearOneText);
  return localTextBefore(now, static_cast<std::int64_t>(seconds));
}

std::optional<std::string> hourWindow(util::TimePoint now, std::int64_t hours) {
  if (hours < 0) return std::nullopt;
  std::int64_t seconds = 0;
  if (__builtin_mul_overflow(hours, 3600, &seconds)) return std::string(kYearOneText);
  return localTextBefore(now, seconds);
}

util::SqlValue windowParam(const std::optional<std::string>& start) {
  if (!start) return nullptr;
  return *start;
}

}  // namespace syslog_analytics
