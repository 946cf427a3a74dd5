/*
 * Checks calculateNextRunAt. It turns a schedule type, an H:MM time and a day field into the next
 * local run time at or after a given moment, written as "YYYY-MM-DD HH:MM:SS", or returns an empty
 * string. LocalZone fixes TZ and parseLocal builds the current moment, so inputs and results are
 * read in the same local time. Unknown types and times without minutes return empty quietly.
 * Impossible dates and malformed or out-of-range times return empty and log an error.
 */
#include "jobs/profile_schedule.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "test_support.hpp"

namespace {

// Sets TZ for the test's life.
struct LocalZone {
  explicit LocalZone(const char* tz) {
    // The guard lives in an optional so the destructor can restore the old TZ first and only then
    // call tzset, which rereads it.
    env.emplace();
    env->set("TZ", tz);
    tzset();
  }
  ~LocalZone() {
    env.reset();
    tzset();
  }
  std::optional<test_support::EnvGuard> env;
};

util::TimePoint at(const char* local) {
  auto t = util::parseLocal(local);
  // EXPECT_TRUE is used here because the ASSERT macros need a function that returns void.
  EXPECT_TRUE(t.has_value()) << local;
  return *t;
}

struct Case {
  const char* now;
  const char* type;
  const char* time;
  const char* day;
  const char* expected;
};

TEST(CalculateNextRun, SchedulesFromTheCurrentMoment) {
  LocalZone zone("UTC");
  // A run at exactly the current moment still counts as ahead. Type and weekday are matched
  // without regard to case, and "2:0" reads as 02:00. An unknown weekday name falls back to
  // Monday, as weekdayFromName gives 1. A weekly day whose time has passed moves a full week on. A
  // monthly day 29 is kept in a leap-year February.
  const Case cases[] = {
      // daily and once: today when still ahead, else tomorrow
      {"2025-03-05 14:00:00", "daily", "02:00", "", "2025-03-06 02:00:00"},
      {"2025-03-05 01:59:30", "daily", "02:00", "", "2025-03-05 02:00:00"},
      {"2025-03-05 02:00:00", "Daily", "2:0", "", "2025-03-05 02:00:00"},
      {"2025-01-31 23:00:00", "once", "02:00", "", "2025-02-01 02:00:00"},
      {"2025-12-31 23:59:00", "DAILY", "00:00", "", "2026-01-01 00:00:00"},
      {"2025-03-05 14:00:00", "daily", "14:30:00", "", "2025-03-05 14:30:00"},
      // weekly: 2025-03-07 is a Friday
      {"2025-03-07 08:00:00", "weekly", "09:30", "Fri", "2025-03-07 09:30:00"},
      {"2025-03-07 10:00:00", "weekly", "09:30", "friday", "2025-03-14 09:30:00"},
      {"2025-03-07 10:00:00", "weekly", "09:30", "someday", "2025-03-10 09:30:00"},
      {"2025-03-07 10:00:00", "weekly", "09:30", "SUNDAY", "2025-03-09 09:30:00"},
      {"2025-03-07 10:00:00", "Weekly", "09:30", "Thu", "2025-03-13 09:30:00"},
      // monthly: a day that is not a number is the 1st
      {"2025-03-15 10:00:00", "monthly", "08:00", "x", "2025-04-01 08:00:00"},
      {"2025-03-15 07:00:00", "monthly", "08:00", "15", "2025-03-15 08:00:00"},
      {"2025-12-20 10:00:00", "monthly", "08:00", "5", "2026-01-05 08:00:00"},
      {"2024-01-31 09:00:00", "monthly", "08:00", "29", "2024-02-29 08:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jobs::calculateNextRunAt(c.type, c.time, c.day, at(c.now)), c.expected)
        << c.type << " " << c.time << " " << c.day << " at " << c.now;
  }
}

TEST(CalculateNextRun, GivesNothingForSchedulesItCannotCompute) {
  LocalZone zone("UTC");
  test_support::ConsoleCapture console;
  const Case cases[] = {
      {"2025-03-15 10:00:00", "hourly", "08:00", "", ""},
      {"2025-03-15 10:00:00", "daily", "8", "", ""},
      {"2025-03-15 10:00:00", "", "08:00", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jobs::calculateNextRunAt(c.type, c.time, c.day, at(c.now)), "") << c.time;
  // Only real errors are reported; an unknown type or a time without minutes is not one.
  EXPECT_FALSE(console.has("[Scheduler] Error calculating next run: "));
}

TEST(CalculateNextRun, ReportsImpossibleSchedules) {
  LocalZone zone("UTC");
  // A monthly day that the next month lacks is an error rather than being moved to the month's
  // last day. Day 0 and day 32, hour 24, minute 60, letters, and a blank after the colon are
  // errors too.
  const Case cases[] = {
      {"2025-04-10 10:00:00", "monthly", "08:00", "31", ""},   // April has 30 days
      {"2025-01-31 09:00:00", "monthly", "08:00", "31", ""},   // next is February 31
      {"2025-01-10 09:00:00", "monthly", "08:00", "0", ""},
      {"2025-01-10 09:00:00", "monthly", "08:00", "32", ""},
      {"2025-01-10 09:00:00", "daily", "24:00", "", ""},
      {"2025-01-10 09:00:00", "daily", "12:60", "", ""},
      {"2025-01-10 09:00:00", "daily", "ab:00", "", ""},
      {"2025-01-10 09:00:00", "weekly", "9: 30", "Mon", ""},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh capture, so each one must log its own error.
    test_support::ConsoleCapture console;
    EXPECT_EQ(jobs::calculateNextRunAt(c.type, c.time, c.day, at(c.now)), c.expected) << c.time << " " << c.day;
    EXPECT_TRUE(console.has("[Scheduler] Error calculating next run: ")) << c.time << " " << c.day;
  }
}

TEST(CalculateNextRun, KeepsTheWallClockTimeAcrossDaylightSaving) {
  // Europe/Berlin moves from +01:00 to +02:00 on 2025-03-30.
  LocalZone zone("Europe/Berlin");
  // Both runs fall on the Sunday of the clock change. The scheduled wall-clock times come back
  // unchanged, even though that day is an hour short.
  EXPECT_EQ(jobs::calculateNextRunAt("weekly", "09:30", "Sunday", at("2025-03-28 12:00:00")), "2025-03-30 09:30:00");
  EXPECT_EQ(jobs::calculateNextRunAt("daily", "03:15", "", at("2025-03-29 12:00:00")), "2025-03-30 03:15:00");
}

TEST(WeekdayFromName, AcceptsFullAndShortNames) {
  // Sunday is 0 and Saturday is 6. Full names and three-letter forms match without regard to case.
  EXPECT_EQ(jobs::weekdayFromName("Wednesday"), 3);
  EXPECT_EQ(jobs::weekdayFromName("wed"), 3);
  EXPECT_EQ(jobs::weekdayFromName("SAT"), 6);
  EXPECT_EQ(jobs::weekdayFromName("sun"), 0);
  // A trailing blank or an empty name matches nothing and falls back to 1, Monday.
  EXPECT_EQ(jobs::weekdayFromName("Wednesday "), 1);
  EXPECT_EQ(jobs::weekdayFromName(""), 1);
}

}  // namespace
