// The statistics threads are loops around single passes. Each pass is a plain function that
// throws, so tests call it on a real database file; the loops own the console lines for
// errors, the schedule and the waits. The recount statements are the ones the start-up fill
// uses (core/schema), so both always count the same way.
#include "syslog_analytics/stats_threads.hpp"

#include <fmt/format.h>

#include <ctime>
#include <filesystem>

#include "core/databases.hpp"
#include "core/paths.hpp"
#include "core/schema.hpp"
#include "syslog_analytics/cells.hpp"
#include "syslog_analytics/summary_recount.hpp"
#include "util/console.hpp"
#include "util/stop_wait.hpp"

namespace syslog_analytics {
namespace {

using namespace std::chrono_literals;
using util::consoleLine;

// Refresh and validator both wait this long between passes. The validator's first pass therefore
// comes 30 s + 300 s after start, because it waits kValidatorDelay and then waits again before its
// first pass.
constexpr auto kRefreshPeriod = 300000ms;
constexpr auto kValidatorDelay = 30000ms;
constexpr auto kAggregatorDelay = 10000ms;
constexpr auto kAggregatorPeriod = 60000ms;
// The longest single wait of the retention loop, and also its pause after a scheduling error.
constexpr auto kRetentionChunk = 3600000ms;
// The aggregator's pause after an error raised outside the pass itself, for example from
// options.dbPath().
constexpr auto kThreadErrorPause = 60000ms;

// Binds params, steps once and returns column 0 of the first row. It returns 0 when the statement
// yields no row, so a missing statistics key reads as 0.
std::int64_t readOne(util::Database& db, std::string_view sql, const util::SqlParams& params = {}) {
  util::Statement st = db.prepare(sql);
  st.bindAll(params);
  return st.step() ? cellInt(st, 0) : 0;
}

// The error_code overload turns a filesystem error into false instead of an exception. A directory
// or a missing path also gives false.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Whole seconds since the epoch, truncated by duration_cast.
std::int64_t epochSeconds(util::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

StatsThreadOptions defaultStatsThreadOptions() {
  StatsThreadOptions options;
  // The lambdas call core at each use, so every pass gets the current path and the connection of
  // the thread that runs it.
  options.dbPath = [] { return core::getDbPath(); };
  options.mainDb = []() -> util::Database& { return core::mainDb(); };
  options.clock = [] { return util::SystemClock::now(); };
  options.wait = util::waitUnlessStopped;
  return options;
}

// The UPDATE changes only an existing last_24h_count row. With no such row nothing is written, but
// the count is still returned and printed.
std::int64_t refreshPass(util::Database& db) {
  const std::int64_t n =
      readOne(db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= datetime('now', 'localtime', '-1 day')");
  db.execute(
      "UPDATE syslog_statistics SET stat_value = ?, last_updated = datetime('now') WHERE stat_key = 'last_24h_count'",
      {n});
  return n;
}

void validatorPass(util::Database& db) {
  // Both reads go through readOne, so a missing total_messages row reads as 0. An empty message
  // table with no such row therefore passes as correct.
  const std::int64_t stored = readOne(db, "SELECT stat_value FROM syslog_statistics WHERE stat_key = 'total_messages'");
  const std::int64_t actual = readOne(db, "SELECT COUNT(*) FROM syslog_messages");
  if (stored == actual) {
    consoleLine(fmt::format("[Stats Validator] ✓ Statistics validated - all correct ({} messages)", stored));
    return;
  }
  consoleLine("[Stats Validator] ⚠️ Statistics mismatch detected!");
  consoleLine(fmt::format("[Stats Validator]   Stats table shows: {}", stored));
  consoleLine(fmt::format("[Stats Validator]   Actual messages: {}", actual));
  consoleLine("[Stats Validator]   → Auto-populating statistics...");
  // One transaction: a page reading the summaries never finds them emptied half-way.
  util::Transaction tx(db);
  recountSyslogSummaries(db);
  tx.commit();
  consoleLine("[Stats Validator] ✓ Statistics repopulated successfully");
  // Prints the count read before the recount, not one read back afterwards.
  consoleLine(fmt::format("[Stats Validator]   Total messages: {}", actual));
}

void retentionPass(const std::string& dbPath) {
  util::Database db = util::Database::open(dbPath);
  // WAL lets readers on other connections keep reading while the DELETE and the recount write.
  db.exec("PRAGMA busy_timeout=60000");
  db.exec("PRAGMA journal_mode=WAL");
  // The default of 90 days applies when the setting row is missing or its text is not an integer.
  std::int64_t days = 90;
  {
    util::Statement st =
        db.prepare("SELECT setting_value FROM system_settings WHERE setting_key = 'syslog_retention_days'");
    if (st.step()) days = tryReadInteger(cellText(st, 0)).value_or(90);
  }
  consoleLine(fmt::format("[Retention] Starting cleanup of messages older than {} days...", days));
  // One parameter list serves the count and the delete, so both use the same number of days; for
  // example, 30 builds the modifier '-30 days'.
  const util::SqlParams window{days};
  const std::int64_t n = readOne(
      db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp < datetime('now', 'localtime', '-' || ? || ' days')",
      window);
  // When nothing is older than the window, it returns before the DELETE, the recount and VACUUM.
  if (n <= 0) {
    consoleLine("[Retention] ✓ No old messages to delete");
    return;
  }
  consoleLine(fmt::format("[Retention] Found {} old messages to delete", n));
  db.execute("DELETE FROM syslog_messages WHERE timestamp < datetime('now', 'localtime', '-' || ? || ' days')", window);

  consoleLine("[Retention] Rebuilding materialized statistics...");
  {
    util::Transaction tx(db);
    recountAfterDelete(db);
    tx.commit();
  }
  consoleLine("[Retention] Running VACUUM to reclaim disk space...");
  db.exec("VACUUM");
  consoleLine(fmt::format("[Retention] ✓ Cleanup complete! Deleted {} old messages and reclaimed disk space", n));
}

bool aggregatorPass(const std::string& dbPath, util::TimePoint now) {
  util::Database db = util::Database::open(dbPath);
  db.exec("PRAGMA busy_timeout=30000");
  db.exec("PRAGMA journal_mode=WAL");
  const auto t0 = std::chrono::steady_clock::now();
  // The seconds stamp written at the end of the previous pass. It reads 0 when missing, so the
  // first pass always runs.
  const std::int64_t last = readOne(db, "SELECT stat_value FROM syslog_statistics WHERE stat_key = 'last_aggregation'");
  const std::int64_t nowSeconds = epochSeconds(now);
  std::int64_t since = 0;
  // Skips when less than 30 s have passed: a stamp of 1000 and a now of 1020 give 20 and return
  // false before any write. A stamp later than now gives a negative difference and also skips.
  // Only an overflowing subtraction falls through to a pass.
  if (!__builtin_sub_overflow(nowSeconds, last, &since) && since < 30) return false;

  // The window starts at the top of the hour two hours back, so every hour it replaces is
  // counted whole; an hour that leaves the window keeps the count of a whole-hour pass.
  db.exec(
      "INSERT OR REPLACE INTO syslog_stats_hourly (hour_bucket, device_ip, severity_name, subsystem, message_count, "
      "created_at) SELECT strftime('%Y-%m-%d %H:00:00', timestamp) as hour_bucket, "
      "COALESCE(device_ip, 'unknown') as device_ip, COALESCE(severity_name, 'unknown') as severity_name, "
      "COALESCE(subsystem, 'unknown') as subsystem, COUNT(*) as message_count, datetime('now') as created_at "
      "FROM syslog_messages WHERE timestamp >= strftime('%Y-%m-%d %H:00:00', 'now', 'localtime', '-2 hours') "
      "GROUP BY hour_bucket, device_ip, severity_name, subsystem");
  // The total and day counters come from the shared core::schema recount statements.
  db.exec(core::schema::kSyslogTotalRecount);
  db.exec(core::schema::kSyslogDayRecount);
  // The 24-hour window shared by the three counters below, taken from SQLite's local now.
  constexpr std::string_view kDay = "FROM syslog_messages WHERE timestamp >= datetime('now', 'localtime', '-1 day')";
  // critical_count takes levels 0 to 2 and warning_count only level 4, so a level-3 message counts
  // in neither.
  db.exec(fmt::format(
      "UPDATE syslog_statistics SET stat_value = (SELECT COUNT(*) {} AND severity_level <= 2), "
      "last_updated = datetime('now') WHERE stat_key = 'critical_count'",
      kDay));
  db.exec(fmt::format(
      "UPDATE syslog_statistics SET stat_value = (SELECT COUNT(*) {} AND severity_level = 4), "
      "last_updated = datetime('now') WHERE stat_key = 'warning_count'",
      kDay));
  // Uses the same subsystem and category match as the dashboard's securityCount.
  db.exec(fmt::format(
      "UPDATE syslog_statistics SET stat_value = (SELECT COUNT(*) {} AND (UPPER(subsystem) LIKE '%SEC%' OR "
      "UPPER(subsystem) LIKE '%AUTH%' OR UPPER(subsystem) LIKE '%LOGIN%' OR UPPER(subsystem) LIKE '%ACCESS%' OR "
      "UPPER(category) = 'SECURITY')), last_updated = datetime('now') WHERE stat_key = 'security_events'",
      kDay));
  // The stamp is written after the recounts, so a pass that throws earlier leaves the old stamp
  // and the next call is not skipped.
  db.execute(
      "UPDATE syslog_statistics SET stat_value = ?, last_updated = datetime('now') WHERE stat_key = 'last_aggregation'",
      {nowSeconds});
  // Keeps syslog_stats_hourly to about seven days, so dashboard windows longer than that find no
  // older buckets.
  db.exec("DELETE FROM syslog_stats_hourly WHERE hour_bucket < datetime('now', 'localtime', '-7 days')");
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (elapsed > 5.0) consoleLine(fmt::format("[SyslogAggregator] Aggregation took {:.2f}s (slow)", elapsed));
  return true;
}

// Two examples: a now of 01:30 gives 02:00 today and a wait of 30 min, while 03:00 gives
// tomorrow's 02:00 and about 23 h. Exactly 02:00:00 is not earlier than now, so it returns now
// with a wait of 0.
RetentionSchedule nextRetentionRun(util::TimePoint now) {
  const std::time_t t = util::SystemClock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = 2;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // With tm_isdst set to -1, mktime decides whether daylight saving time applies at 02:00.
  tm.tm_isdst = -1;
  auto next = util::SystemClock::from_time_t(std::mktime(&tm));
  if (next < now) {
    // The calendar's next day, so a change of daylight saving time keeps 02:00.
    tm.tm_mday += 1;
    tm.tm_hour = 2;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    next = util::SystemClock::from_time_t(std::mktime(&tm));
  }
  // ceil rounds the wait up to whole milliseconds, so waiting it never ends before next.
  return {next, std::chrono::ceil<std::chrono::milliseconds>(next - now)};
}

void runStatsRefresh(std::stop_token stop, const StatsThreadOptions& options) {
  consoleLine("[Stats Refresh] Background statistics refresh thread started");
  // The loop waits before each pass, so a stop during the wait returns without a pass. A pass that
  // throws prints a line, and the next period starts.
  while (options.wait(stop, kRefreshPeriod)) {
    try {
      const std::int64_t n = refreshPass(options.mainDb());
      consoleLine(fmt::format("[Stats Refresh] ✓ Updated last_24h_count: {} messages", n));
    } catch (const std::exception& e) {
      consoleLine(std::string("[Stats Refresh] ⚠️ Error refreshing statistics: ") + e.what());
    }
  }
}

void runStatsValidator(std::stop_token stop, const StatsThreadOptions& options) {
  consoleLine("[Stats Validator] Background statistics validator thread started");
  if (!options.wait(stop, kValidatorDelay)) return;
  while (options.wait(stop, kRefreshPeriod)) {
    try {
      validatorPass(options.mainDb());
    } catch (const std::exception& e) {
      consoleLine(std::string("[Stats Validator] ⚠️ Error validating statistics: ") + e.what());
    }
  }
}

void runRetention(std::stop_token stop, const StatsThreadOptions& options) {
  consoleLine("[Retention] Syslog retention cleanup thread started");
  // Starts at the zero time point, so max() takes the clock's now until a pass sets it.
  util::TimePoint earliest{};
  while (true) {
    std::string path;
    try {
      // After a pass the schedule starts past the run just made, even when a wait ended a
      // moment before 02:00, so one night never gets two passes.
      const auto now = std::max(options.clock(), earliest);
      const RetentionSchedule schedule = nextRetentionRun(now);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(schedule.wait).count();
      consoleLine("[Retention] Next cleanup scheduled for: " + util::formatLocal(schedule.next));
      consoleLine(fmt::format("[Retention] Sleeping for {} seconds ({} hours)", seconds, seconds / 3600));
      // Waits in pieces of at most an hour; a 23.5 h wait becomes 23 one-hour waits and one of 30
      // min. A stop during any piece returns.
      for (auto remaining = schedule.wait; remaining > 0ms;) {
        const auto chunk = std::min(remaining, std::chrono::milliseconds(kRetentionChunk));
        if (!options.wait(stop, chunk)) return;
        remaining -= chunk;
      }
      // Set before the file check, so a missing file also moves the schedule on to the next night
      // instead of repeating this one.
      earliest = schedule.next + 1s;
      path = options.dbPath();
      if (!fileExists(path)) {
        consoleLine("[Retention] ⚠️ Database file not found: " + path);
        continue;
      }
    } catch (const std::exception& e) {
      // An error raised before earliest is set leaves it unchanged, so after the hour's pause the
      // same run is scheduled again.
      consoleLine(std::string("[Retention] ⚠️ Thread error: ") + e.what());
      if (!options.wait(stop, kRetentionChunk)) return;
      continue;
    }
    try {
      // Runs outside the first try, so a failed cleanup prints its own line and the loop schedules
      // the next night without the hour's pause.
      retentionPass(path);
    } catch (const std::exception& e) {
      consoleLine(std::string("[Retention] ⚠️ Error during cleanup: ") + e.what());
    }
  }
}

void runStatsAggregator(std::stop_token stop, const StatsThreadOptions& options) {
  consoleLine("[SyslogAggregator] Stats aggregation thread started");
  if (!options.wait(stop, kAggregatorDelay)) return;
  while (true) {
    try {
      // The path is asked for at every pass. A missing file skips the pass without a line and
      // still waits the full period.
      const std::string path = options.dbPath();
      if (fileExists(path)) {
        try {
          // The skip result is ignored; a run and a skip both wait kAggregatorPeriod.
          aggregatorPass(path, options.clock());
        } catch (const std::exception& e) {
          consoleLine(std::string("[SyslogAggregator] ⚠️ Error during aggregation: ") + e.what());
        }
      }
    } catch (const std::exception& e) {
      consoleLine(std::string("[SyslogAggregator] ⚠️ Thread error: ") + e.what());
      if (!options.wait(stop, kThreadErrorPause)) return;
      continue;
    }
    if (!options.wait(stop, kAggregatorPeriod)) return;
  }
}

// Each thread builds its own default options.
void statsRefreshThread(std::stop_token stop) { runStatsRefresh(stop, defaultStatsThreadOptions()); }
void statsValidatorThread(std::stop_token stop) { runStatsValidator(stop, defaultStatsThreadOptions()); }
void retentionThread(std::stop_token stop) { runRetention(stop, defaultStatsThreadOptions()); }
void statsAggregatorThread(std::stop_token stop) { runStatsAggregator(stop, defaultStatsThreadOptions()); }

}  // namespace syslog_analytics
