/*
 * Rebuilds the syslog summary tables from syslog_messages with the shared core::schema statements.
 * recountSyslogSummaries empties and refills both summaries and recomputes the counters.
 * recountAfterDelete keeps the device rows of addresses that still have messages and refills only
 * the severity summary.
 */
#include "syslog_analytics/summary_recount.hpp"

#include <string>

#include "core/schema.hpp"

namespace syslog_analytics {

void recountSyslogSummaries(util::Database& db) {
  db.exec(core::schema::kSyslogTotalRecount);
  db.exec(core::schema::kSyslogDayRecount);
  db.exec("DELETE FROM syslog_device_summary");
  // The fill constant gets INSERT put in front of it to form the statement.
  db.exec("INSERT " + std::string(core::schema::kSyslogDeviceSummaryFill));
  db.exec(core::schema::kSyslogDeviceCount);
  db.exec("DELETE FROM syslog_severity_summary");
  db.exec("INSERT " + std::string(core::schema::kSyslogSeveritySummaryFill));
}

void recountAfterDelete(util::Database& db) {
  db.exec(core::schema::kSyslogTotalRecount);
  // A device row survives while at least one message from its address remains, and its stored
  // count is left as it was.
  db.exec("DELETE FROM syslog_device_summary WHERE device_ip NOT IN (SELECT DISTINCT device_ip FROM syslog_messages)");
  db.exec(
      "UPDATE syslog_statistics SET stat_value = (SELECT COUNT(*) FROM syslog_device_summary), "
      "last_updated = datetime('now') WHERE stat_key = 'total_devices'");
  db.exec("DELETE FROM syslog_severity_summary");
  db.exec("INSERT " + std::string(core::schema::kSyslogSeveritySummaryFill));
}

}  // namespace syslog_analytics
