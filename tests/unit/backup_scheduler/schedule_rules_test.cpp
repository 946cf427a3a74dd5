// The schedule rules against a fixed local clock: Wednesday 2025-01-15 10:00:30 unless a
// case says otherwise.
#include <gtest/gtest.h>

#include "backup_scheduler/schedule_rules.hpp"
#include "scheduler_test_support.hpp"

using namespace backup_scheduler;
using scheduler_test::at;

namespace {

// Fixture: before each test, the process switches to the CET/CEST test zone. `console` collects
// the log lines that the code under test prints, so each test sees only its own output through
// `lines`, `has()` and `all()`.
class ScheduleRules : public ::testing::Test {
 protected:
  void SetUp() override { scheduler_test::useTestZone(); }
  test_support::ConsoleCapture console;
};

// One row of the next-run table. It holds the stored schedule type, time and day texts, the
// last-run text, the injected local clock and its extra milliseconds, the exact text expected
// back, and a log line that must appear.
struct NextRunCase {
  const char* type;
  const char* time;
  const char* day;
  const char* lastRun;
  const char* now;
  int nowMillis;
  const char* expected;
  const char* logged;  // a line that must be logged, or "" for none at all
};

// Worked rows. Daily 09:30 at 10:00:30 has already passed today, so it gives tomorrow 09:30.
// Weekly Monday from Wednesday the 15th adds five days, giving the 20th. "9:5" is read as 09:05.
// "24:00" warns with "24:0", so the numbers are parsed before they are echoed. A once profile with
// a real last run gives "Completed", but "10:61" still gives "TBD": the time is validated before
// the completed rule applies.
TEST_F(ScheduleRules, NextRunFollowsTheScheduleTable) {
  const NextRunCase cases[] = {
      {"daily", "09:30", "", "", "2025-01-15 10:00:30", 0, "2025-01-16 09:30:00", ""},
      {"daily", "10:01", "", "", "2025-01-15 10:00:30", 0, "2025-01-15 10:01:00", ""},
      {"daily", "10:00", "", "", "2025-01-15 10:00:30", 0, "2025-01-16 10:00:00", ""},
      // At exactly the scheduled second: daily moves on, once does not.
      {"daily", "10:00", "", "", "2025-01-15 10:00:00", 0, "2025-01-16 10:00:00", ""},
      {"once", "10:00", "", "", "2025-01-15 10:00:00", 0, "2025-01-15 10:00:00", ""},
      {"once", "10:01", "", "", "2025-01-15 10:00:30", 0, "2025-01-15 10:01:00", ""},
      {"once", "10:01", "", "''", "2025-01-15 10:00:30", 0, "2025-01-15 10:01:00", ""},
      {"once", "09:00", "", "", "2025-01-15 10:00:30", 0, "2025-01-16 09:00:00", ""},
      {"once", "10:01", "", "2025-01-10 08:00:00", "2025-01-15 10:00:30", 0, "Completed", ""},
      {"once", "10:61", "", "2025-01-10 08:00:00", "2025-01-15 10:00:30", 0, "TBD",
       "[WARN] Invalid time values: 10:61"},
      {"weekly", "08:00", "Monday", "", "2025-01-15 10:00:30", 0, "2025-01-20 08:00:00", ""},
      {"weekly", "09:00", "Friday", "", "2025-01-15 10:00:30", 0, "2025-01-17 09:00:00", ""},
      {"weekly", "11:00", "Wednesday", "", "2025-01-15 10:00:30", 0, "2025-01-15 11:00:00", ""},
      {"weekly", "09:00", "Wednesday", "", "2025-01-15 10:00:30", 0, "2025-01-22 09:00:00", ""},
      {"weekly", "10:00", "Sunday", "", "2025-01-15 10:00:30", 0, "2025-01-19 10:00:00", ""},
      {"weekly", "08:00", "monday", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Invalid day of week: monday"},
      {"weekly", "08:00", "Mon", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Invalid day of week: Mon"},
      {"weekly", "08:00", "", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Weekly schedule requires a day of week"},
      {"monthly", "08:00", "1", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Unknown schedule type: monthly"},
      {"Daily", "08:00", "", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Unknown schedule type: Daily"},
      {"daily", "9:5", "", "", "2025-01-15 10:00:30", 0, "2025-01-16 09:05:00", ""},
      {"daily", "24:00", "", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Invalid time values: 24:0"},
      {"daily", "-1:30", "", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Invalid time values: -1:30"},
      {"daily", "10:30:00", "", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Invalid schedule time format: 10:30:00"},
      {"daily", "1030", "", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Invalid schedule time format: 1030"},
      {"daily", "", "", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Invalid schedule time format: "},
      {"daily", "ab:30", "", "", "2025-01-15 10:00:30", 0, "TBD",
       "[ERROR] Error calculating next run: invalid integer: ab"},
      {"daily", " 10:30", "", "", "2025-01-15 10:00:30", 0, "TBD",
       "[ERROR] Error calculating next run: invalid integer:  10"},
      // The time is checked before the type: only the time message.
      {"hourly", "1030", "", "", "2025-01-15 10:00:30", 0, "TBD", "[WARN] Invalid schedule time format: 1030"},
      // Month and year ends roll over.
      {"daily", "08:00", "", "", "2025-12-31 09:00:00", 0, "2026-01-01 08:00:00", ""},
      // The last Sunday of March has no 02:30 in this zone; the day after is an ordinary day.
      {"daily", "02:30", "", "", "2025-03-29 03:00:00", 0, "2025-03-30 03:30:00", ""},
      {"daily", "02:30", "", "", "2025-03-30 10:00:00", 0, "2025-03-31 02:30:00", ""},
  };
  // The log is cleared for each row so that a row with no expected line is not failed by an
  // earlier row's warning.
  for (const auto& c : cases) {
    console.lines.clear();
    const std::string result = computeProfileNextRun(c.type, c.time, c.day, c.lastRun, at(c.now, c.nowMillis));
    SCOPED_TRACE(std::string(c.type) + " '" + c.time + "' " + c.day + " at " + c.now);
    EXPECT_EQ(result, c.expected);
    // A row that names a message only needs that line to be present. A row without one demands
    // that the computation logs nothing at all.
    if (*c.logged) {
      EXPECT_TRUE(console.has(c.logged)) << console.all();
    } else {
      EXPECT_TRUE(console.lines.empty()) << console.all();
    }
  }
  // An unknown type with a bad time gives only the time message.
  console.lines.clear();
  // An unknown type with a malformed time yields exactly one line, so time validation returns
  // before the type is ever examined.
  computeProfileNextRun("monthly", "1030", "", "", at("2025-01-15 10:00:30"));
  EXPECT_EQ(console.lines.size(), 1u) << console.all();
}

// For a next_run of 10:00:00, the profile is due from that second through 10:04:59.900. From
// 10:05:00 to 10:05:59.900 neither flag holds. It is past due only from 10:06:00. That leaves a
// one-minute gap between retrying and recalculating.
TEST_F(ScheduleRules, DueAndPastDueWindows) {
  const std::string next = "2025-01-15 10:00:00";
  struct Case {
    const char* now;
    int millis;
    bool due;
    bool pastDue;
  } cases[] = {
      {"2025-01-15 09:59:59", 0, false, false},   {"2025-01-15 10:00:00", 0, true, false},
      {"2025-01-15 10:04:59", 900, true, false},  {"2025-01-15 10:05:00", 0, false, false},
      {"2025-01-15 10:05:59", 900, false, false}, {"2025-01-15 10:06:00", 0, false, true},
      {"2025-01-16 10:00:00", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    // Both predicates get the same instant, so the windows can be compared directly: due and
    // pastDue are never both true in any row.
    EXPECT_EQ(isProfileDue(next, at(c.now, c.millis)), c.due);
    EXPECT_EQ(isProfilePastDue(next, at(c.now, c.millis)), c.pastDue);
  }
}

TEST_F(ScheduleRules, DueLineNamesTheMatch) {
  EXPECT_TRUE(isProfileDue("2025-01-15 10:00:00", at("2025-01-15 10:02:13", 400)));
  // A due match logs exactly one INFO line naming both the stored next_run and the clock, each to
  // the second.
  ASSERT_EQ(console.lines.size(), 1u);
  EXPECT_NE(console.lines[0].find(
                "[INFO] Schedule matched: next_run=2025-01-15 10:00:00, now=2025-01-15 10:02:13, minutes_since=2"),
            std::string::npos)
      << console.lines[0];
  console.lines.clear();
  EXPECT_TRUE(isProfileDue("2025-01-15 10:00:00", at("2025-01-15 10:04:59", 900)));
  EXPECT_TRUE(console.has("minutes_since=4"));
}

// The sentinel texts, the empty one included, are never due or past due, and they produce no log
// line.
TEST_F(ScheduleRules, SpecialTextsAreNeverDueAndSayNothing) {
  const auto now = at("2025-01-15 10:00:30");
  for (const char* text : {"Completed", "Never", "TBD", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(isProfileDue(text, now));
    EXPECT_FALSE(isProfilePastDue(text, now));
  }
  EXPECT_TRUE(console.lines.empty()) << console.all();
}

// Any text not exactly "YYYY-MM-DD HH:MM:SS" that is a valid local time is never due. That covers
// ISO separators, fractions, zone suffixes, impossible dates, the far-future year and "NULL". Only
// isProfileDue warns about it, once per call.
TEST_F(ScheduleRules, UnreadableNextRunWarnsOnlyWhenTestedForDue) {
  const auto now = at("2025-01-15 10:00:30");
  for (const char* text : {"2025-01-15T10:00:00", "2025-01-15 10:00:00.000", "2025-01-15 10:00:00Z", "tomorrow",
                           "2025-02-30 10:00:00", "9999-12-31 23:59:00", "NULL"}) {
    SCOPED_TRACE(text);
    console.lines.clear();
    // The past-due check runs first to show that on its own it stays silent.
    EXPECT_FALSE(isProfilePastDue(text, now));
    EXPECT_TRUE(console.lines.empty()) << console.all();
    EXPECT_FALSE(isProfileDue(text, now));
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_NE(console.lines[0].find(std::string("[WARN] Error parsing next_run '") + text + "': "), std::string::npos)
        << console.lines[0];
  }
}

// parseRunTime reads stored texts as local time, so the UTC offset is one hour in January and two
// in July.
TEST_F(ScheduleRules, RunTimeTextsAreLocalTime) {
  // 10:00 local in January is 09:00 UTC in this zone, 08:00 UTC in July.
  EXPECT_EQ(util::formatUtc(parseRunTime("2025-01-15 10:00:00")), "2025-01-15 09:00:00");
  EXPECT_EQ(util::formatUtc(parseRunTime("2025-07-15 10:00:00")), "2025-07-15 08:00:00");
  // minutesSince measures from the first argument to the second and truncates toward zero: 30 s
  // earlier gives 0, and 61 s earlier gives -1.
  EXPECT_EQ(minutesSince(at("2025-01-15 10:00:00"), at("2025-01-15 09:59:30")), 0);
  EXPECT_EQ(minutesSince(at("2025-01-15 10:00:00"), at("2025-01-15 09:58:59")), -1);
}

}  // namespace
