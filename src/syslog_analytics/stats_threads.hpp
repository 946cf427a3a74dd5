// The four statistics maintenance threads over the syslog summary tables:
//
//   refresh     every 300 s (first pass after 300 s): recounts last_24h_count;
//   validator   after 30 s, then every 300 s: compares total_messages with the real count
//               and, on a mismatch, rebuilds the counters and both summaries in one
//               transaction, so no reader sees an emptied summary;
//   retention   daily at 02:00 local time: deletes messages older than the setting
//               syslog_retention_days (default 90), rebuilds the summaries, VACUUM;
//   aggregator  after 10 s, then 60 s after each pass: recounts syslog_stats_hourly from the
//               start of the hour two hours back (whole hours only), the day counters and
//               last_aggregation, and drops hourly rows older than 7 days.
// Day and hour windows compare the stored local-time texts with local time.
//
// Contract: the passes throw on database errors; the loops catch, print the tagged console
// line and go on. Refresh and validator use this thread's switches.db connection; retention
// and aggregator open a connection of their own per pass (busy timeouts 60 s and 30 s) and
// close it whatever happens. The clock and the waits come from StatsThreadOptions, so tests
// run cycles without waiting; a wait that returns false (stop requested) ends the loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "util/database.hpp"
#include "util/time_format.hpp"

namespace syslog_analytics {

struct StatsThreadOptions {
  std::function<std::string()> dbPath;         // switches.db, asked again at every pass
  std::function<util::Database&()> mainDb;     // the calling thread's shared connection
  std::function<util::TimePoint()> clock;      // wall clock
  // Waits the given time; false when the thread is asked to stop.
  std::function<bool(std::stop_token, std::chrono::milliseconds)> wait;
};

// core::getDbPath, core::mainDb, the system clock and waits that wake on a stop request.
StatsThreadOptions defaultStatsThreadOptions();

// One pass each.
std::int64_t refreshPass(util::Database& db);       // returns the day count written
void validatorPass(util::Database& db);
void retentionPass(const std::string& dbPath);
// Returns false when the pass was skipped (less than 30 s after the last one).
bool aggregatorPass(const std::string& dbPath, util::TimePoint now);

// The next 02:00 local time at or after `now` and the time until it.
struct RetentionSchedule {
  util::TimePoint next;
  std::chrono::milliseconds wait;
};
RetentionSchedule nextRetentionRun(util::TimePoint now);

// The loops; each returns when a wait reports a stop.
void runStatsRefresh(std::stop_token stop, const StatsThreadOptions& options);
void runStatsValidator(std::stop_token stop, const StatsThreadOptions& options);
void runRetention(std::stop_token stop, const StatsThreadOptions& options);
void runStatsAggregator(std::stop_token stop, const StatsThreadOptions& options);

// The thread bodies the dashboard starts: the loops with the default options, until a stop
// is requested.
void statsRefreshThread(std::stop_token stop);
void statsValidatorThread(std::stop_token stop);
void retentionThread(std::stop_token stop);
void statsAggregatorThread(std::stop_token stop);

}  // namespace syslog_analytics
