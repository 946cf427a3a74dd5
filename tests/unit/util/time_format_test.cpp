/*
 * Tests time formatting and parsing under a fixed zone, plus conversion of calendar fields that
 * may run past their usual ranges. TzGuard sets TZ and calls tzset for one test, then puts back
 * the old value or removes TZ when it is destroyed, so later tests see the zone they started with.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "util/time_format.hpp"

using namespace util;

namespace {
struct TzGuard {
  explicit TzGuard(const char* tz) {
    // The old value is copied into saved before setenv replaces it.
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzGuard() {
    // With no saved value, TZ is removed again.
    if (saved.empty()) unsetenv("TZ");
    else setenv("TZ", saved.c_str(), 1);
    tzset();
  }
  std::string saved;
};
}  // namespace

TEST(TimeFormat, LocalUtcAndIsoForms) {
  TzGuard tz("America/New_York");
  const auto t = *parseUtc("2024-01-15 15:30:05");
  EXPECT_EQ(formatUtc(t), "2024-01-15 15:30:05");
  // In January New York is five hours behind UTC, so 15:30 UTC shows as 10:30 and the ISO form
  // carries -05:00.
  EXPECT_EQ(formatLocal(t), "2024-01-15 10:30:05");
  EXPECT_EQ(formatIsoLocal(t), "2024-01-15T10:30:05-05:00");
  EXPECT_EQ(parseLocal("2024-01-15T10:30:05"), t);
  // The 7 ms appear as three zero-padded digits.
  EXPECT_EQ(formatLocalMillis(t + std::chrono::milliseconds(7)), "2024-01-15 10:30:05.007");
}

TEST(TimeFormat, ParsingRefusesMalformedText) {
  for (const char* bad : {"", "2024-01-15", "2024-13-01 00:00:00", "2024-01-15X10:00:00", "garbage text here!!",
                          "9999-12-31 23:59:59", "1000-01-01 00:00:00"}) {
    // The last two dates are well formed but still refused, so the year range is checked as well
    // as the syntax.
    EXPECT_FALSE(parseUtc(bad)) << bad;
  }
}

TEST(TimeFormat, CalendarFieldsCarryOverAndFollowTheZone) {
  TzGuard tz("America/New_York");
  struct Case {
    CalendarFields fields;
    const char* local;
  } cases[] = {
      {{2024, 1, 32, 9, 0, 0}, "2024-02-01 09:00:00"},    // day past the month's end
      {{2024, 3, 0, 0, 0, 0}, "2024-02-29 00:00:00"},     // day 0: last of the month before
      {{2023, 12, 31, 24, 0, 0}, "2024-01-01 00:00:00"},  // hour 24 rolls the year
      {{2024, 3, 10, 2, 30, 0}, "2024-03-10 03:30:00"},   // hour skipped by the spring change
      {{2024, 11, 3, 12, 0, 0}, "2024-11-03 12:00:00"},
  };
  for (const auto& c : cases) {
    const auto at = localTimePoint(c.fields);
    ASSERT_TRUE(at) << c.local;
    EXPECT_EQ(formatLocal(*at), c.local);
    // 2:30 on the spring change does not exist locally, so localTimePoint moves it to 3:30 and the
    // fast form is not compared there.
    const bool skippedHour = c.fields.month == 3 && c.fields.day == 10 && c.fields.hour == 2;
    if (!skippedHour) {
      // For every other case the fast form must agree with localSeconds, including 3 November
      // after the autumn change.
      EXPECT_EQ(localSecondsFast(c.fields), *localSeconds(c.fields)) << c.local;
    }
  }
  const auto utc = utcTimePoint({2024, 7, 1, 12, 0, 0});
  EXPECT_EQ(formatUtc(*utc), "2024-07-01 12:00:00");
  // A date before 1970 converts and formats back unchanged.
  EXPECT_EQ(formatUtc(*utcTimePoint({1969, 12, 31, 23, 59, 59})), "1969-12-31 23:59:59");
  EXPECT_FALSE(localTimePoint({2300, 1, 1, 0, 0, 0}));  // beyond the nanosecond clock
  // 12:00 UTC in July is 08:00 in New York under daylight time, four hours behind.
  const CalendarFields back = localCalendar(*utc);
  EXPECT_EQ((std::vector<int>{back.year, back.month, back.day, back.hour, back.minute, back.second}),
            (std::vector<int>{2024, 7, 1, 8, 0, 0}));
}
