/*
 * Tests the pure parsing rules for syslog input: severity names, the priority split into facility
 * and severity, timestamp forms with year inference, and the severity adjustments keyed on
 * facility, mnemonic and text. The SyslogRules fixture pins a fixed time zone so local-time
 * results match the expected values built with localTime. Each test runs a table of cases through
 * one function and reports the input on failure.
 */
#include <gtest/gtest.h>

#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_message.hpp"
#include "syslog_receiver/syslog_rules.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;
using test_support::localTime;

class SyslogRules : public ::testing::Test {
 protected:
  // The pinned zone is UTC+2, as the Z cases below show.
  void SetUp() override { test_support::useFixedTimeZone(); }
};

TEST(SyslogSeverity, NamesAndOutOfScale) {
  EXPECT_STREQ(syslogSeverityName(0), "EMERGENCY");
  EXPECT_STREQ(syslogSeverityName(3), "ERROR");
  EXPECT_STREQ(syslogSeverityName(7), "DEBUG");
  // Anything outside 0-7, including negatives, gives UNKNOWN.
  for (std::int64_t outside : {8, 9, -1}) EXPECT_STREQ(syslogSeverityName(outside), "UNKNOWN");
}

TEST(SyslogPriority, SplitsFacilityAndSeverity) {
  struct Case { const char* text; std::int64_t facility, severity; };
  // Facility is priority / 8 and severity priority % 8: 189 gives 23 and 5, 999 gives 124 and 7.
  // Overflowing, empty or non-numeric text falls back to 16 and 6.
  const Case cases[] = {{"189", 23, 5}, {"0", 0, 0}, {"7", 0, 7}, {"191", 23, 7}, {"999", 124, 7},
                        {"12345678901234567890", 16, 6}, {"", 16, 6}, {"12a", 16, 6}};
  for (const auto& c : cases) {
    const auto [facility, severity] = parseSyslogPriority(c.text);
    EXPECT_EQ(facility, c.facility) << c.text;
    EXPECT_EQ(severity, c.severity) << c.text;
  }
}

TEST_F(SyslogRules, TimestampForms) {
  // Forms without a year take now's year, 2025, unless the result lies more than a day after now:
  // Oct 15 and Dec 31 become 2024, while Jun 2 11:00, 23 hours ahead, stays in 2025.
  const auto now = localTime(2025, 6, 1, 12, 0, 0);
  struct Case { const char* text; util::TimePoint expected; };
  const Case cases[] = {
      // "Z" is UTC: 10:30 UTC is 12:30 in the test zone (UTC+2).
      {"2024-01-15T10:30:00.123Z", localTime(2024, 1, 15, 12, 30, 0, 123)},
      {"2024-01-15T10:30:00Z", localTime(2024, 1, 15, 12, 30, 0)},
      {"2024-01-15T10:30:00", localTime(2024, 1, 15, 10, 30, 0)},
      {"Jan 15 10:30:00", localTime(2025, 1, 15, 10, 30, 0)},
      {"JAN 15 10:30:00", localTime(2025, 1, 15, 10, 30, 0)},
      // The capital T of a month written in capitals does not make an ISO date.
      {"OCT 15 10:30:00", localTime(2024, 10, 15, 10, 30, 0)},
      {"Oct 15 10:30:00", localTime(2024, 10, 15, 10, 30, 0)},
      {"Jan 5 10:30:00", localTime(2025, 1, 5, 10, 30, 0)},
      {"Jan 15 10:30:00.123", localTime(2025, 1, 15, 10, 30, 0, 123)},
      {"2024-01-15 10:30:00", localTime(2024, 1, 15, 10, 30, 0)},
      // More than a day ahead of now: sent last year.
      {"Dec 31 23:00:00", localTime(2024, 12, 31, 23, 0, 0)},
      {"Jun 2 11:00:00", localTime(2025, 6, 2, 11, 0, 0)},
      // Unreadable: the receive time.
      {"2024-01-15T10:30:00ZZ", now},
      {"Jan  5 10:30:00", now},
      {"Jan 15 10:30:00.12", now},
      {"Feb 30 10:00:00", now},
      {"Feb 29 10:00:00", now},  // 2025 is no leap year
      {"2024-13-01T00:00:00", now},
      {"Foo 15 10:30:00", now},
      // Beyond what the clock can hold, either way.
      {"4048-01-16T10:30:00.123Z", now},
      {"0001-01-01 00:00:00", now},
      {"Jan 15 10:30:00 trailing", now},
      {"", now},
  };
  for (const auto& c : cases) {
    // Any text that cannot be read returns now unchanged.
    EXPECT_EQ(parseSyslogTimestamp(c.text, "10.0.0.1", now), c.expected) << "'" << c.text << "'";
  }
}

TEST_F(SyslogRules, UnreadableTimestampWarnsWithSender) {
  test_support::CapturedLog log;
  // Debug level is needed for the line that reports a successful parse, and the threshold is put
  // back afterwards since it is global.
  setLogThreshold(LogLevel::debug);
  parseSyslogTimestamp("Feb 30 10:00:00", "10.9.9.9", localTime(2025, 6, 1, 12, 0, 0));
  parseSyslogTimestamp("Jan 15 10:30:00", "10.9.9.8", localTime(2025, 6, 1, 12, 0, 0));
  setLogThreshold(LogLevel::info);
  EXPECT_TRUE(log.contains("WARN: Failed to parse timestamp 'Feb 30 10:00:00' from 10.9.9.9"));
  EXPECT_TRUE(log.contains(
      "DEBUG: TIMESTAMP PARSE: Device 10.9.9.8 sent 'Jan 15 10:30:00', parsed as '2025-01-15T10:30:00+02:00'"));
}

TEST(SyslogSeverityAdjust, RulesInOrder) {
  struct Case { const char* facility; const char* mnemonic; const char* text; std::int64_t in, out; };
  // Rules are tried in order and the first that applies sets the level; the second LOGIN_FAILED
  // case shows a level already more severe is kept, and a facility with no rule, VLAN, passes
  // through unchanged.
  const Case cases[] = {
      {"LINK", "UPDOWN", "Interface Gi1/0/1, changed state to down", 3, 4},
      {"LINK", "UPDOWN", "Interface Gi1/0/1, changed state to up", 3, 6},
      {"LINK", "UPDOWN", "Interface flapping", 3, 5},
      {"LINK", "UPDOWN", "backup link went down", 3, 6},  // "up" inside "backup" is tested first
      {"LINEPROTO", "UPDOWN", "Line protocol changed state to down", 3, 4},
      {"sys", "config_i", "Configured from console", 5, 6},
      {"SYS", "RELOAD", "Reload requested", 5, 4},
      {"SYS", "RESTART", "System restarted", 3, 4},
      {"SYS", "CPUHOG", "Task ran for 2000ms", 3, 3},
      {"AAA", "LOGIN_FAILED", "Login failed for user", 6, 3},
      {"AAA", "LOGIN_FAILED", "Login failed for user", 2, 2},
      {"SSH", "SESSION", "Login success for admin", 4, 6},
      {"FAN", "STATUS", "Fan 2 status changed", 6, 4},
      {"PWR", "STATUS", "Power supply failed", 6, 2},
      {"TEMP", "STATUS", "Temperature ok", 3, 6},
      {"BGP", "ADJCHANGE", "neighbor 10.0.0.1 Down", 5, 4},
      {"BGP", "ADJCHANGE", "neighbor 10.0.0.1 Up", 5, 6},
      {"OSPF", "ADJCHG", "Nbr 10.0.0.2 from LOADING to FULL", 5, 5},
      {"OSPF", "ADJCHG", "adjacency lost", 2, 5},
      {"STORM_CONTROL", "FILTERED", "Action taken on Gi1/0/1", 3, 4},
      {"STORM_CONTROL", "FILTERED", "storm control configured", 3, 6},
      {"STORM_CONTROL", "FILTERED", "traffic seen", 3, 5},
      {"VLAN", "CHANGE", "anything", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adjustSeverity(c.facility, c.mnemonic, c.text, c.in), c.out)
        << c.facility << "/" << c.mnemonic << ": " << c.text;
  }
}
