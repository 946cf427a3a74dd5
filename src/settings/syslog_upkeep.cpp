/*
 * Runs the two manual upkeep jobs: deleting syslog messages older than the stored retention
 * period, and recounting the statistics and summaries from the messages that remain. Each job
 * first counts the affected messages and stops early when there are none. It then makes its change
 * and the recount inside one transaction and reports the numbers it used.
 */
#include "settings/syslog_upkeep.hpp"

#include "core/databases.hpp"
#include "core/paths.hpp"
#include "settings/reply_guard.hpp"
#include "settings/system_settings.hpp"
#include "syslog_analytics/summary_recount.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace settings {
namespace {

std::int64_t countOf(util::Database& db, const char* sql, const util::SqlParams& params = {}) {
  // No row, or a text that is no integer, gives 0 rather than an error.
  return util::parseInt64(util::trimBlank(db.queryValue(sql, params).value_or("0"))).value_or(0);
}

}  // namespace

util::Json cleanupNowReply() {
  return guardedReply("[ERROR] Manual cleanup failed: ", [] {
    util::Database db = util::Database::open(core::getDbPath());
    db.exec("PRAGMA busy_timeout=60000");
    db.exec("PRAGMA journal_mode=WAL");
    // A missing or non-numeric retention setting means 90 days, as retentionDaysFrom reads it.
    const std::int64_t days = retentionDaysFrom(
        db.queryValue("SELECT setting_value FROM system_settings WHERE setting_key = 'syslog_retention_days'"));
    util::consoleLine("[Retention] Manual cleanup triggered - deleting messages older than " + std::to_string(days) +
                      " days...");

    // The day count is bound as text and joined in SQL, so 30 gives the modifier '-30 days'.
    const util::SqlParams bound{std::to_string(days)};
    const std::int64_t count = countOf(
        db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp < datetime('now', 'localtime', '-' || ? || ' days')",
        bound);
    util::Json reply = util::Json::object();
    reply["success"] = true;
    // Nothing old means no transaction, no delete and no checkpoint; the reply still reports
    // success.
    if (count <= 0) {
      reply["message"] = "No old messages to delete";
      reply["deleted_count"] = 0;
      reply["retention_days"] = days;
      return reply;
    }

    util::consoleLine("[Retention] Found " + std::to_string(count) + " old messages to delete");
    {
      util::Transaction transaction(db);
      db.execute("DELETE FROM syslog_messages WHERE timestamp < datetime('now', 'localtime', '-' || ? || ' days')", bound);
      // The recount sees the deletion inside the same transaction; if either step throws, commit
      // is never reached.
      syslog_analytics::recountAfterDelete(db);
      transaction.commit();
    }
    // The checkpoint truncates the write-ahead log that the delete has grown.
    for (const char* pragma : {"PRAGMA wal_checkpoint(TRUNCATE)", "PRAGMA optimize"}) {
      try {
        db.query(pragma);
      } catch (const std::exception&) {
        // Housekeeping only: the messages are already deleted.
      }
    }
    util::consoleLine("[Retention] ✓ Manual cleanup complete! Deleted " + std::to_string(count) + " messages");
    reply["message"] = "Cleanup complete";
    reply["deleted_count"] = count;
    reply["retention_days"] = days;
    return reply;
  });
}

util::Json populateStatisticsReply() {
  return guardedReply("[ERROR] Failed to populate statistics: ", [] {
    util::consoleLine("[STATS] Manual population triggered...");
    auto& db = core::mainDb();
    const std::int64_t count = countOf(db, "SELECT COUNT(*) FROM syslog_messages");
    // An empty table is answered as a failure here, unlike the clean-up's success with zero.
    if (count == 0) return util::failureReply("No syslog messages found in database");

    util::consoleLine("[STATS] Found " + std::to_string(count) + " messages, populating statistics...");
    {
      util::Transaction transaction(db);
      syslog_analytics::recountSyslogSummaries(db);
      transaction.commit();
    }

    auto stat = [&](const char* key) {
      // Reads back the counters that the recount wrote; a missing key gives 0.
      return countOf(db, "SELECT stat_value FROM syslog_statistics WHERE stat_key = ?", {std::string(key)});
    };
    const std::int64_t total = stat("total_messages");
    const std::int64_t lastDay = stat("last_24h_count");
    const std::int64_t devices = stat("total_devices");
    util::consoleLine("[STATS] ✓ Statistics populated: " + std::to_string(total) + " total, " +
                      std::to_string(lastDay) + " last 24h, " + std::to_string(devices) + " devices");
    util::Json reply = util::successMessageReply("Statistics populated successfully");
    reply["total_messages"] = total;
    reply["last_24h"] = lastDay;
    reply["total_devices"] = devices;
    return reply;
  });
}

}  // namespace settings
