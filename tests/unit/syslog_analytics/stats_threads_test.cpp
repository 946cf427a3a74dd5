/*
 * Drives the syslog statistics loops and their single passes against a fixture database. Recorder
 * replaces each loop's clock, database path and wait, so a loop ends after a set number of waits
 * and its sleep lengths can be compared. Retention runs at the next 02:00 local time, and the
 * validator rebuilds when the stored total differs from the real count. The refresh loop recounts
 * the last 24 hours. The aggregator skips any pass that comes less than 30 seconds after
 * last_aggregation.
 */
#include "syslog_analytics/stats_threads.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "fixture_db.hpp"
#include "test_support.hpp"

namespace syslog_analytics {
namespace {

using namespace std::chrono_literals;
using syslog_analytics_test::FixtureDb;

// Local calendar time in the zone of the test (TZ=UTC).
util::TimePoint at(int hour, int minute, int second, int ms = 0) {
  // Builds 2026-03-14 at the given local time. tm_mon counts from zero, so 2 is March, and
  // tm_isdst of -1 lets mktime decide daylight saving.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return util::SystemClock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

// Sets TZ to UTC and reloads the zone with tzset. EnvGuard holds the environment change.
struct Utc {
  Utc() {
    env.set("TZ", "UTC");
    tzset();
  }
  ~Utc() { tzset(); }
  test_support::EnvGuard env;
};

// Options whose waits are recorded and end the loop after `allowed` of them.
struct Recorder {
  // A null db makes dbPath return a path that does not exist, so each pass reports a missing file.
  // mainDb dereferences db, so it needs a real fixture.
  StatsThreadOptions options(FixtureDb* db, util::TimePoint now, std::size_t allowed) {
    StatsThreadOptions o;
    o.dbPath = [db] { return db ? db->path : std::string("/nonexistent/switches.db"); };
    o.mainDb = [db]() -> util::Database& { return db->db; };
    o.clock = [now] { return now; };
    // Every wait is recorded. The first allowed waits return true and the next one returns false,
    // so a loop makes allowed + 1 waits in all.
    o.wait = [this, allowed](std::stop_token, std::chrono::milliseconds d) {
      waits.push_back(d);
      return waits.size() <= allowed;
    };
    return o;
  }
  std::vector<std::chrono::milliseconds> waits;
};

TEST(RetentionSchedule, NextTwoOClock) {
  Utc utc;
  struct Case {
    util::TimePoint now;
    std::chrono::milliseconds wait;
  } cases[] = {{at(10, 0, 0), 16h},
               {at(2, 0, 1), 86399s},
               {at(1, 59, 59, 500), 500ms},
               {at(2, 0, 0), 0ms},
               {at(0, 0, 0), 2h}};
  // From 10:00 the wait to 02:00 the next day is 16 h. One second past 02:00 waits 86399 s for the
  // following night, and exactly 02:00 waits zero.
  for (const auto& c : cases) EXPECT_EQ(nextRetentionRun(c.now).wait, c.wait);
  EXPECT_EQ(util::formatLocal(nextRetentionRun(at(10, 0, 0)).next), "2026-03-15 02:00:00");
}

TEST(RetentionLoop, SleepsInHourChunksAndPrintsTheSchedule) {
  Utc utc;
  test_support::ConsoleCapture console;
  Recorder r;
  // Sixteen one-hour waits cover the 16 h sleep, and the pass then runs against the missing file.
  // The 17th wait returns false and ends the loop.
  runRetention({}, r.options(nullptr, at(10, 0, 0), 16));
  ASSERT_EQ(r.waits.size(), 17u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(r.waits[i], 1h);
  EXPECT_TRUE(console.has("[Retention] Next cleanup scheduled for: 2026-03-15 02:00:00"));
  EXPECT_TRUE(console.has("[Retention] Sleeping for 57600 seconds (16 hours)"));
  EXPECT_TRUE(console.has("[Retention] ⚠️ Database file not found: /nonexistent/switches.db"));
  // The run just made is not repeated: the next schedule is the following night's.
  EXPECT_TRUE(console.has("[Retention] Next cleanup scheduled for: 2026-03-16 02:00:00"));

  Recorder late;
  test_support::ConsoleCapture console2;
  // From 02:00:01 the 86399 s sleep is 23 full hours and then 3599 s, so the last chunk is the
  // remainder. The log rounds the hours down to 23.
  runRetention({}, late.options(nullptr, at(2, 0, 1), 23));
  ASSERT_EQ(late.waits.size(), 24u);
  EXPECT_EQ(late.waits[22], 1h);
  EXPECT_EQ(late.waits[23], 3599s);
  EXPECT_TRUE(console2.has("[Retention] Sleeping for 86399 seconds (23 hours)"));
}

TEST(RetentionPass, DeletesOnlyOlderThanTheSettingAndRebuilds) {
  FixtureDb f;
  f.insert("datetime('now', 'localtime', '-100 days')", "10.0.0.1", 1, "ALERT");
  f.insert("datetime('now', 'localtime', '-40 days')", "10.0.0.2", 6, "INFO");
  f.insert("datetime('now', 'localtime', '-20 days')", "10.0.0.2", 6, "INFO");
  f.insert("datetime('now', 'localtime')", "10.0.0.3", 6, "INFO");
  test_support::ConsoleCapture console;

  // Of the four messages, only the 100-day one is past the 90-day default.
  retentionPass(f.path);  // no setting: 90 days
  EXPECT_TRUE(console.has("[Retention] Starting cleanup of messages older than 90 days..."));
  EXPECT_EQ(f.value("SELECT COUNT(*) FROM syslog_messages"), 3);
  EXPECT_EQ(f.stat("total_devices"), 2);
  EXPECT_EQ(f.value("SELECT COUNT(*) FROM syslog_severity_summary WHERE severity_name = 'ALERT'"), 0);
  // Devices that keep messages keep their old count until a recount.
  EXPECT_EQ(f.value("SELECT message_count FROM syslog_device_summary WHERE device_ip = '10.0.0.2'"), 2);

  // With a non-numeric setting nothing is deleted, and the 40-day message survives.
  f.db.exec("INSERT INTO system_settings (setting_key, setting_value) VALUES ('syslog_retention_days', 'abc')");
  retentionPass(f.path);
  EXPECT_TRUE(console.has("[Retention] ✓ No old messages to delete"));

  // With 30 days the 40-day message goes, and total_messages is rewritten to 2.
  f.db.exec("UPDATE system_settings SET setting_value = '30' WHERE setting_key = 'syslog_retention_days'");
  retentionPass(f.path);
  EXPECT_TRUE(console.has("[Retention] ✓ Cleanup complete! Deleted 1 old messages and reclaimed disk space"));
  EXPECT_EQ(f.value("SELECT COUNT(*) FROM syslog_messages"), 2);
  EXPECT_EQ(f.stat("total_messages"), 2);
}

TEST(ValidatorPass, RebuildsOnMismatchOnly) {
  FixtureDb f;
  f.insert("datetime('now', 'localtime')", "10.0.0.1", 3, "ERROR");
  f.insert("datetime('now', 'localtime', '-3 days')", "10.0.0.2", 3, "ERROR");
  // Every device count is set to 99, yet the first pass reports all correct, so the check does not
  // look at the device summary.
  f.db.exec("UPDATE syslog_device_summary SET message_count = 99");
  test_support::ConsoleCapture console;
  validatorPass(f.db);
  EXPECT_TRUE(console.has("[Stats Validator] ✓ Statistics validated - all correct (2 messages)"));
  EXPECT_EQ(f.value("SELECT SUM(message_count) FROM syslog_device_summary"), 198);  // not seen here

  // Deleting rows directly leaves total_messages at 2 against one real row. That mismatch makes
  // the pass rebuild the statistics and both summaries.
  f.db.exec("DELETE FROM syslog_messages WHERE device_ip = '10.0.0.2'");
  validatorPass(f.db);
  EXPECT_TRUE(console.has("[Stats Validator]   Stats table shows: 2"));
  EXPECT_TRUE(console.has("[Stats Validator]   Actual messages: 1"));
  EXPECT_EQ(f.stat("total_messages"), 1);
  EXPECT_EQ(f.stat("last_24h_count"), 1);
  EXPECT_EQ(f.stat("total_devices"), 1);
  EXPECT_EQ(f.value("SELECT SUM(message_count) FROM syslog_device_summary"), 1);
  EXPECT_EQ(f.value("SELECT message_count FROM syslog_severity_summary WHERE severity_name = 'ERROR'"), 1);
}

TEST(ValidatorPass, AFailedRefillLeavesTheSummariesAsTheyWere) {
  FixtureDb f;
  f.insert("datetime('now', 'localtime')", "10.0.0.1", 3, "ERROR");
  f.db.exec("UPDATE syslog_statistics SET stat_value = 7 WHERE stat_key = 'total_messages'");
  // A refill that fails half-way (the severity summary cannot take rows) must roll back.
  f.db.exec("CREATE TRIGGER refuse BEFORE INSERT ON syslog_severity_summary BEGIN SELECT RAISE(ABORT, 'no'); END");
  test_support::ConsoleCapture console;
  EXPECT_THROW(validatorPass(f.db), util::DbError);
  // The old statistic and both summary rows survive, so the partial rebuild was rolled back as one
  // unit.
  EXPECT_EQ(f.stat("total_messages"), 7);
  EXPECT_EQ(f.value("SELECT COUNT(*) FROM syslog_device_summary"), 1);
  EXPECT_EQ(f.value("SELECT COUNT(*) FROM syslog_severity_summary"), 1);
}

TEST(RefreshLoop, RecountsTheDayEveryPeriod) {
  FixtureDb f;
  f.insert("datetime('now', 'localtime')", "10.0.0.1", 6, "INFO");
  f.insert("datetime('now', 'localtime', '-2 days')", "10.0.0.1", 6, "INFO");
  // The wrong last_24h_count of 50 must be replaced by a fresh count of the one message inside the
  // last 24 hours.
  f.db.exec("UPDATE syslog_statistics SET stat_value = 50 WHERE stat_key = 'last_24h_count'");
  test_support::ConsoleCapture console;
  Recorder r;
  runStatsRefresh({}, r.options(&f, util::SystemClock::now(), 1));
  // The refresh period is 300 s, and the second wait returns false to end the loop.
  EXPECT_EQ(r.waits, (std::vector<std::chrono::milliseconds>{300s, 300s}));
  EXPECT_EQ(f.stat("last_24h_count"), 1);
  EXPECT_TRUE(console.has("[Stats Refresh] ✓ Updated last_24h_count: 1 messages"));
}

TEST(ValidatorLoop, WaitsThirtySecondsThenFiveMinutes) {
  FixtureDb f;
  test_support::ConsoleCapture console;
  Recorder r;
  runStatsValidator({}, r.options(&f, util::SystemClock::now(), 2));
  // The validator first waits 30 s, then 300 s between passes.
  EXPECT_EQ(r.waits, (std::vector<std::chrono::milliseconds>{30s, 300s, 300s}));
  EXPECT_TRUE(console.has("[Stats Validator] ✓ Statistics validated - all correct (0 messages)"));
}

TEST(AggregatorPass, ThirtySecondRuleAndCounters) {
  FixtureDb f;
  f.insert("datetime('now', 'localtime')", "10.0.0.1", 2, "CRITICAL");
  f.insert("datetime('now', 'localtime')", "10.0.0.1", 4, "WARNING");
  f.insert("datetime('now', 'localtime', '-3 days')", "10.0.0.1", 1, "ALERT");
  const auto now = util::SystemClock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();

  // A last_aggregation 29 s ago is too recent, so the pass returns false and writes nothing.
  f.db.execute("UPDATE syslog_statistics SET stat_value = ? WHERE stat_key = 'last_aggregation'", {seconds - 29});
  EXPECT_FALSE(aggregatorPass(f.path, now));
  EXPECT_EQ(f.stat("critical_count"), 0);
  // A stored time 600 s in the future also skips the pass.
  f.db.execute("UPDATE syslog_statistics SET stat_value = ? WHERE stat_key = 'last_aggregation'", {seconds + 600});
  EXPECT_FALSE(aggregatorPass(f.path, now));  // clock set back: skipped until it passes by 30 s

  f.db.execute("UPDATE syslog_statistics SET stat_value = ? WHERE stat_key = 'last_aggregation'", {seconds - 30});
  // Exactly 30 s qualifies. The pass stores now in seconds and counts the critical and warning
  // messages.
  EXPECT_TRUE(aggregatorPass(f.path, now));
  EXPECT_EQ(f.stat("last_aggregation"), seconds);
  EXPECT_EQ(f.stat("critical_count"), 1);
  EXPECT_EQ(f.stat("warning_count"), 1);
  EXPECT_EQ(f.stat("total_messages"), 3);
  // Only the two messages stamped now reach the hourly table; the 3-day-old one does not.
  EXPECT_EQ(f.value("SELECT SUM(message_count) FROM syslog_stats_hourly"), 2);
}

TEST(AggregatorLoop, WaitsTenSecondsThenSixtyAndSkipsAMissingFile) {
  test_support::ConsoleCapture console;
  Recorder r;
  // Without a database file, the aggregator waits 10 s and then 60 s and prints no warning.
  runStatsAggregator({}, r.options(nullptr, util::SystemClock::now(), 2));
  EXPECT_EQ(r.waits, (std::vector<std::chrono::milliseconds>{10s, 60s, 60s}));
  EXPECT_FALSE(console.has("⚠️"));
}

TEST(StopToken, DefaultWaitEndsAtOnceWhenStopped) {
  std::stop_source stop;
  const auto options = defaultStatsThreadOptions();
  const auto start = std::chrono::steady_clock::now();
  // The thread's own token is ignored. Stopping the outer stop_source right after start must cut
  // short the default wait, which would otherwise last 10 s before the first pass.
  std::jthread t([&](std::stop_token) { runStatsAggregator(stop.get_token(), options); });
  stop.request_stop();
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace syslog_analytics
