// The security dashboard's eleven statements, in key order. The syslog windows share one
// bound window start; the configuration-change cut-off is whole hours back, as the backup
// rows are stamped to the second.
#include "syslog_analytics/security_dashboard.hpp"

#include "core/databases.hpp"
#include "syslog_analytics/cells.hpp"
#include "syslog_analytics/windows.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace syslog_analytics {
namespace {

// A parenthesized OR, so it can be joined to the window test with AND. Each '%' matches any run of
// characters, so a pattern needs its words in that order.
constexpr const char* kFailedLoginPatterns =
    "(parsed_message LIKE '%authentication%Failed%' OR parsed_message LIKE '%Authentication%Failed%' OR "
    "parsed_message LIKE '%login%failed%' OR parsed_message LIKE '%Login%Failed%' OR "
    "parsed_message LIKE '%SSH%Failed%' OR parsed_message LIKE '%authentication%denied%' OR "
    "parsed_message LIKE '%Invalid%password%' OR parsed_message LIKE '%Access%denied%' OR "
    "parsed_message LIKE '%Failed%login%')";

// Row mapper for failedLogins and topCritical. Column 0 is the grouped device label and column 1
// its count. The label is shortened by securityDeviceLabel.
util::Json deviceCount(const util::Statement& st) {
  util::Json o = util::Json::object();
  o["device"] = securityDeviceLabel(cellText(st, 0));
  o["count"] = strictInt(st, 1);
  return o;
}

// Counts distinct switches with a backup since the cut-off whose change note reports a real
// change. Switches whose backup_options text sets exclude_from_backup to true, with or without a
// space, are skipped.
std::int64_t configChanges(util::Database& db, util::TimePoint now, double days) {
  try {
    return firstStrictInt(db,
        "SELECT COUNT(DISTINCT b.switch_id) FROM backups b INNER JOIN switches s ON b.switch_id = s.id "
        "WHERE b.changes_detected IS NOT NULL AND b.changes_detected NOT LIKE 'No%changes detected' "
        "AND b.changes_detected != 'Initial backup - no previous configuration to compare' "
        "AND b.changes_detected NOT LIKE 'Cannot compare%' "
        "AND b.changes_detected NOT LIKE 'No previous successful backup%' "
        "AND b.timestamp IS NOT NULL AND b.timestamp != '' AND b.timestamp >= ? "
        "AND (s.backup_options IS NULL OR (s.backup_options NOT LIKE '%\"exclude_from_backup\":true%' "
        "AND s.backup_options NOT LIKE '%\"exclude_from_backup\": true%'))",
        {ageCutoff(now, hoursOfDays(days))});
  } catch (const std::exception&) {
    // Any failure, including an ageCutoff overflow, counts as 0, so this key never fails the
    // document.
    return 0;
  }
}

// total counts switches with a usable address. online counts distinct addresses that match a
// switch and have a successful ping in the last 600 seconds.
util::Json availability(util::Database& db, util::TimePoint now) {
  const std::int64_t total = firstStrictInt(db, "SELECT COUNT(*) FROM switches WHERE ip IS NOT NULL AND ip != '' AND ip != 'None'", {});
  // Ping rows are stamped "yyyy-MM-ddTHH:mm:ss" local time; datetime() reads that form (and
  // the blank one) so the ten minutes are ten minutes, not "since midnight".
  const std::int64_t online = firstStrictInt(db,
      "SELECT COUNT(DISTINCT p.device_ip) FROM ping_results p INNER JOIN switches s ON p.device_ip = s.ip "
      "WHERE p.success = 1 AND datetime(p.timestamp) >= ?",
      {localTextBefore(now, 600)});
  util::Json a = util::Json::object();
  a["total"] = total;
  a["online"] = online;
  // Clamped so offline never goes negative. For example, total 8 and online 6 give offline 2 and
  // percentage 75.
  a["offline"] = std::max<std::int64_t>(0, total - online);
  double percentage = 0.0;
  if (total > 0) {
    percentage = static_cast<double>(online) / static_cast<double>(total) * 100.0;
    // Capped so the percentage stays at most 100 even if online exceeds total.
    if (percentage >= 100.0) percentage = 100.0;
  }
  a["percentage"] = percentage;
  return a;
}

}  // namespace

std::string securityDeviceLabel(const std::string& name) {
  // size() counts bytes. A 25-byte ASCII name becomes its first 17 bytes plus "...", 20 bytes in
  // all; 20 bytes or fewer pass unchanged.
  if (name.size() <= 20) return name;
  return util::utf8Prefix(name, 17) + "...";
}

util::Json getSecurityDashboard(util::Database& db, double days, util::TimePoint now) {
  try {
    // The change cut-off checks the window's arithmetic before any statement runs.
    ageCutoff(now, hoursOfDays(days));
    // One bound start shared by the day-window statements. deviceHealth binds its own fixed
    // 24-hour cut-off instead.
    const util::SqlParams window{windowParam(dayWindow(now, days))};
    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["securityEvents"] =
        firstStrictInt(db, "SELECT COUNT(*) FROM syslog_messages WHERE severity_level <= 2 AND timestamp >= ?", window);
    doc["configChanges"] = configChanges(db, now, days);
    doc["availability"] = availability(db, now);
    doc["accessEvents"] = firstStrictInt(db,
        "SELECT COUNT(*) FROM syslog_messages WHERE subsystem IN ('SEC_LOGIN', 'SSH', 'TELNET', 'LOGIN') "
        "AND timestamp >= ?",
        window);

    // Windows of up to three days group by hour (text ending ":00:00"); longer windows group by
    // day. Both buckets sort as text in time order.
    const std::string bucket = days <= 3.0 ? "strftime('%Y-%m-%d %H:00:00', timestamp)" : "strftime('%Y-%m-%d', timestamp)";
    doc["securityTimeseries"] = jsonRows(db,
        "SELECT " + bucket + " as time_bucket, severity_name, COUNT(*) as count FROM syslog_messages "
        "WHERE severity_level <= 3 AND timestamp >= ? GROUP BY time_bucket, severity_name "
        "ORDER BY time_bucket, severity_level",
        window, [](const util::Statement& st) {
          util::Json o = util::Json::object();
          o["time"] = cellText(st, 0);
          o["severity"] = cellText(st, 1);
          o["count"] = strictInt(st, 2);
          return o;
        });

    // Grouped by the COALESCE label: an unnamed device groups by its address, and a row with
    // neither groups as 'Unknown'.
    doc["failedLogins"] = jsonRows(db,
        std::string("SELECT COALESCE(device_name, device_ip, 'Unknown') as device, COUNT(*) as count FROM syslog_messages "
                    "WHERE ") + kFailedLoginPatterns + " AND timestamp >= ? GROUP BY device ORDER BY count DESC LIMIT 10",
        window, deviceCount);

    // Hours are 0 to 23 of the stored local time. An hour without messages has no row.
    doc["eventsByHour"] = jsonRows(db,
        "SELECT CAST(strftime('%H', timestamp) AS INTEGER) as hour, COUNT(*) as count FROM syslog_messages "
        "WHERE severity_level <= 3 AND timestamp >= ? GROUP BY hour ORDER BY hour",
        window, [](const util::Statement& st) {
          util::Json o = util::Json::object();
          o["hour"] = strictInt(st, 0);
          o["count"] = strictInt(st, 1);
          return o;
        });

    // Up to 15 switches, most critical first. The ping subquery pairs success with MAX(timestamp);
    // SQLite takes such a bare column from the row holding the maximum, which is the latest ping.
    // Critical counts levels 0 to 2 and warning counts levels 3 and 4, over the last 86400 seconds
    // whatever the window.
    doc["deviceHealth"] = jsonRows(db,
        "SELECT s.name, s.ip, COALESCE(p.success, 0) as ping_status, COALESCE(p.last_seen, '') as last_seen, "
        "COALESCE(syslog_count.critical_count, 0) as critical_count, "
        "COALESCE(syslog_count.warning_count, 0) as warning_count FROM switches s "
        "LEFT JOIN (SELECT device_ip, success, MAX(timestamp) as last_seen FROM ping_results GROUP BY device_ip) p "
        "ON s.ip = p.device_ip "
        "LEFT JOIN (SELECT device_ip, SUM(CASE WHEN severity_level <= 2 THEN 1 ELSE 0 END) as critical_count, "
        "SUM(CASE WHEN severity_level = 3 OR severity_level = 4 THEN 1 ELSE 0 END) as warning_count "
        "FROM syslog_messages WHERE timestamp >= ? GROUP BY device_ip) syslog_count "
        "ON s.ip = syslog_count.device_ip ORDER BY critical_count DESC, warning_count DESC LIMIT 15",
        {localTextBefore(now, 86400)}, [](const util::Statement& st) {
          const std::int64_t ping = cellInt(st, 2);
          const std::int64_t critical = cellInt(st, 4);
          const std::int64_t warning = cellInt(st, 5);
          util::Json o = util::Json::object();
          o["device"] = securityDeviceLabel(cellText(st, 0));
          o["ip"] = cellText(st, 1);
          // Order of precedence: a latest ping that failed, or no ping at all, gives "offline"
          // even with critical messages. For example, ping 1, critical 0 and warning 2 give
          // "warning".
          o["status"] = ping == 0 ? "offline" : critical > 0 ? "critical" : warning > 0 ? "warning" : "ok";
          o["lastSeen"] = cellText(st, 3);
          o["criticalCount"] = critical;
          o["warningCount"] = warning;
          return o;
        });

    // Only the eight listed subsystems, most frequent first. A listed subsystem with no messages
    // in the window is absent.
    doc["subsystems"] = jsonRows(db,
        "SELECT subsystem, COUNT(*) as count FROM syslog_messages WHERE subsystem IN ('SEC_LOGIN', 'SSH', 'SNMP', "
        "'LINK', 'LINEPROTO', 'SYS', 'IPSEC', 'AAA') AND timestamp >= ? GROUP BY subsystem ORDER BY count DESC",
        window, [](const util::Statement& st) {
          util::Json o = util::Json::object();
          o["subsystem"] = cellText(st, 0);
          o["count"] = strictInt(st, 1);
          return o;
        });

    // Includes level 3, unlike securityEvents, which counts levels 0 to 2.
    doc["topCritical"] = jsonRows(db,
        "SELECT COALESCE(device_name, device_ip, 'Unknown') as device, COUNT(*) as count FROM syslog_messages "
        "WHERE severity_level <= 3 AND timestamp >= ? GROUP BY device ORDER BY count DESC LIMIT 10",
        window, deviceCount);
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json getSecurityDashboard(double days) {
  try {
    // Connection lookup can throw as well; catching it here keeps this overload from throwing.
    return getSecurityDashboard(core::mainDb(), days, util::SystemClock::now());
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

}  // namespace syslog_analytics
