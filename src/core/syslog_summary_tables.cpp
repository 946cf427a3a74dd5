// The dashboard keeps small summary tables beside syslog_messages, updated by triggers on
// every insert (whichever program inserts), so the syslog pages never count the big table.
#include "core/database_bootstrap.hpp"
#include "core/schema.hpp"
#include "util/console.hpp"
#include "util/database.hpp"

namespace core {

// Creates the syslog_messages indexes, the materialized statistics tables and their triggers, with
// console steps numbered 11/14 and 12/14. Each statement runs in order, so indexes and tables
// exist before the triggers that write to them.
void initSyslogSummaryTables(util::Database& db) {
  using util::consoleLine;
  consoleLine("  🔍 Creating indexes for syslog_messages table...");
  for (auto sql : schema::kSyslogBasicIndexes) db.exec(sql);
  consoleLine("  🚀 Creating composite indexes for dashboard queries...");
  for (auto sql : schema::kSyslogDashboardIndexes) db.exec(sql);
  consoleLine("  🚀 Creating composite indexes for analysis queries...");
  for (auto sql : schema::kSyslogAnalysisIndexes) db.exec(sql);
  consoleLine("  ✓ Syslog_messages table OK (with performance indexes)");

  consoleLine("");
  consoleLine("[11/14] Creating materialized statistics tables...");
  bool layoutOk = true;
  try {
    // Probes for the three expected columns. A missing table also throws here, and the drops below
    // are then harmless because they use IF EXISTS.
    db.query("SELECT stat_key, stat_value, last_updated FROM syslog_statistics LIMIT 1");
  } catch (const util::DbError&) {
    layoutOk = false;
  }
  if (!layoutOk) {
    consoleLine("  🔧 Detected old syslog_statistics schema, recreating...");
    try {
      // All three summary tables are dropped together, so they are recreated from the current
      // schema statements below.
      db.exec("DROP TABLE IF EXISTS syslog_statistics");
      db.exec("DROP TABLE IF EXISTS syslog_device_summary");
      db.exec("DROP TABLE IF EXISTS syslog_severity_summary");
      consoleLine("  ✓ Old materialized tables dropped");
    } catch (const util::DbError& e) {
      consoleLine(std::string("  ⚠️ Error dropping old tables: ") + e.what());
    }
  }
  db.exec(schema::kSyslogStatistics);
  // The first three keys are seeded right after the statistics table is made, and the rest after
  // the hourly table. INSERT OR IGNORE keeps existing counts, and kSyslogStatisticsKeys must hold
  // at least three entries.
  for (std::size_t i = 0; i < 3; ++i) {
    db.execute("INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES (?, 0)",
               {std::string(schema::kSyslogStatisticsKeys[i])});
  }
  consoleLine("  ✓ Syslog_statistics table OK");
  db.exec(schema::kSyslogDeviceSummary);
  consoleLine("  ✓ Syslog_device_summary table OK");
  db.exec(schema::kSyslogSeveritySummary);
  consoleLine("  ✓ Syslog_severity_summary table OK");
  db.exec(schema::kSyslogStatsHourly);
  for (auto sql : schema::kSyslogStatsHourlyIndexes) db.exec(sql);
  consoleLine("  ✓ Syslog_stats_hourly table OK (for fast dashboard queries)");
  for (std::size_t i = 3; i < std::size(schema::kSyslogStatisticsKeys); ++i) {
    db.execute("INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES (?, 0)",
               {std::string(schema::kSyslogStatisticsKeys[i])});
  }

  consoleLine("");
  consoleLine("[12/14] Creating triggers for materialized statistics...");
  // Dropping each trigger by name first lets the statements below replace definitions that already
  // exist in the file.
  for (auto name : schema::kSyslogTriggerNames) db.exec("DROP TRIGGER IF EXISTS " + std::string(name));
  for (auto sql : schema::kSyslogTriggers) db.exec(sql);
  consoleLine("  ✓ Materialized statistics triggers created");
}

}  // namespace core
