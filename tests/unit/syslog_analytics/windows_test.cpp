// Window starts (local time, like the stored texts), the days-to-hours rule and the reading
// of a request's real number.
#include "syslog_analytics/windows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "syslog_analytics/cells.hpp"

namespace syslog_analytics {
namespace {

// Sets TZ for one scope and restores the earlier value, or removes TZ when none was set. Each
// change calls tzset so that local-time conversions see it.
struct Zone {
  explicit Zone(const char* tz) {
    const char* old = std::getenv("TZ");
    saved = old ? old : "";
    had = old != nullptr;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved;
  bool had = false;
};

// 2024-05-01 12:00:00 UTC
const util::TimePoint kNoon = util::SystemClock::from_time_t(1714564800);

TEST(Windows, StartsAreLocalTime) {
  // A POSIX TZ rule for a zone one hour east of UTC, with daylight saving from late March to late
  // October. May is therefore UTC+2, and kNoon is 14:00 local.
  Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");  // UTC+2 in May
  // Half a day before 14:00 local is 02:00. 0.01 days is 864 s, which gives 13:45:36.
  EXPECT_EQ(dayWindow(kNoon, 0.5), "2024-05-01 02:00:00");
  EXPECT_EQ(dayWindow(kNoon, 0.01), "2024-05-01 13:45:36");
  // 72 hours before 2024-05-01 14:00 local is 2024-04-28 14:00.
  EXPECT_EQ(hourWindow(kNoon, 72), "2024-04-28 14:00:00");
  // 600 s before 14:00 local is 13:50:00.
  EXPECT_EQ(localTextBefore(kNoon, 600), "2024-05-01 13:50:00");
  // Negative, NaN and infinite spans give no window, while a finite span too large to subtract
  // gives kYearOneText.
  EXPECT_EQ(dayWindow(kNoon, -1), std::nullopt);
  EXPECT_EQ(dayWindow(kNoon, std::nan("")), std::nullopt);
  EXPECT_EQ(dayWindow(kNoon, 1e300), kYearOneText);
  EXPECT_EQ(dayWindow(kNoon, INFINITY), std::nullopt);
  EXPECT_EQ(hourWindow(kNoon, -5), std::nullopt);
  EXPECT_EQ(hourWindow(kNoon, std::numeric_limits<std::int64_t>::max()), kYearOneText);
  // ageCutoff with the lowest int64 throws overflow_error instead of returning a time.
  EXPECT_THROW(ageCutoff(kNoon, std::numeric_limits<std::int64_t>::min()), std::overflow_error);
}

TEST(Windows, HoursOfDays) {
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  const struct {
    double days;
    std::int64_t hours;
  } cases[] = {{0.5, 12}, {6.99, 167}, {7, 168}, {3.04, 72}, {3.05, 73}, {-1, -24}, {0.01, 0},
               {std::nan(""), lowest}, {INFINITY, lowest}, {-INFINITY, lowest}, {1e300, lowest}};
  // Hours are truncated toward zero: 6.99 days is 167.76 h and gives 167, 3.04 is 72.96 and gives
  // 72, and 0.01 is 0.24 and gives 0. NaN, both infinities and 1e300 all give the int64 minimum.
  for (const auto& c : cases) EXPECT_EQ(hoursOfDays(c.days), c.hours) << c.days;
}

TEST(Windows, RealParameterReading) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"7", 7.0},     {"0.5", 0.5},   {"-3", -3.0},      {"1_000.5", 1000.5}, {"1e3", 1000.0},
               {"+2.5E-1", 0.25}, {".5", 0.5}, {"abc", std::nullopt}, {"", std::nullopt}, {" 7", std::nullopt},
               {"7 ", std::nullopt}, {"_7", std::nullopt}, {"7_", std::nullopt}, {"1e", std::nullopt},
               {"0x10", std::nullopt}, {"infinity", std::nullopt}};
  // Spaces around the number, leading or trailing underscores, a bare exponent, hex and the
  // spelled-out word infinity are all refused. Underscores between digits are allowed.
  for (const auto& c : cases) EXPECT_EQ(tryReadReal(c.text), c.value) << c.text;
  // NaN, inf and INF are accepted in either letter case.
  EXPECT_TRUE(std::isnan(*tryReadReal("NaN")));
  EXPECT_EQ(tryReadReal("-INF"), -INFINITY);
  EXPECT_EQ(tryReadReal("inf"), INFINITY);
}

}  // namespace
}  // namespace syslog_analytics
