// Anomalies, the analysis's last section: the newest critical events, a message-volume
// spike in the last hour, error texts new in the window, and devices that fell silent.
// The spike and silent-device windows are fixed (one and two hours, one day) whatever the
// analysis window is.
#include <fmt/format.h>

#include "syslog_analytics/analysis_sections.hpp"
#include "syslog_analytics/cells.hpp"
#include "util/json.hpp"

namespace syslog_analytics {
namespace {

util::Json anomaly(const char* type, const AnomalyTitle& title, std::string deviation, const char* status,
                   std::string detectedAgo) {
  util::Json o = util::Json::object();
  o["type"] = type;
  o["title"] = title.title;
  o["deviceIp"] = title.deviceIp;
  o["deviation"] = std::move(deviation);
  o["status"] = status;
  o["detectedAgo"] = std::move(detectedAgo);
  return o;
}

void appendRows(util::Json& list, util::Database& db, const std::string& sql, const util::SqlParams& params,
                const std::function<util::Json(const util::Statement&)>& row) {
  util::Statement st = db.prepare(sql);
  st.bindAll(params);
  while (st.step()) list.push_back(row(st));
}

}  // namespace

AnomalyTitle anomalyTitle(const std::string& displayName, const std::string& address) {
  if (displayName.empty() || displayName == address) return {address, ""};
  return {displayName, address};
}

std::optional<std::int64_t> spikePercent(std::int64_t last, std::int64_t previous) {
  std::int64_t twice = 0;
  if (previous <= 0 || __builtin_mul_overflow(previous, 2, &twice) || last <= twice) return std::nullopt;
  const double ratio = static_cast<double>(last) / static_cast<double>(previous);
  return static_cast<std::int64_t>((ratio - 1.0) * 100.0);
}

util::Json anomaliesSection(util::Database& db, const AnalysisWindow& w) {
  util::Json list = util::Json::array();

  appendRows(list, db,
      "SELECT COALESCE(NULLIF(sm.device_name, ''), sw.name, sm.device_ip) as display_name, sm.device_ip, "
      "sm.severity_name, sm.parsed_message, sm.timestamp FROM syslog_messages sm LEFT JOIN switches sw "
      "ON sm.device_ip = sw.ip WHERE sm.timestamp >= ? AND sm.severity_level <= 1 ORDER BY sm.timestamp DESC LIMIT 3",
      {w.start}, [](const util::Statement& st) {
        return anomaly("CRITICAL", anomalyTitle(cellText(st, 0), cellText(st, 1)), cellText(st, 3), "Active",
                       "Recently");
      });

  const std::int64_t last =
      firstCellInt(db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= ?", {w.lastHour});
  const std::int64_t previous = firstCellInt(
      db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= ? AND timestamp < ?", {w.twoHours, w.lastHour});
  if (const auto percent = spikePercent(last, previous))
    list.push_back(anomaly("WARNING", {"Message Volume Spike", "Network-wide"},
                           fmt::format("Message volume increased by {}% in last hour", *percent), "Active", "Last hour"));

  // Error texts of the window not seen from a day back up to the window's start.
  appendRows(list, db,
      "SELECT current.parsed_message, COALESCE(NULLIF(current.device_name, ''), sw.name, current.device_ip) as "
      "display_name, current.device_ip, COUNT(*) as count FROM syslog_messages current LEFT JOIN ( SELECT DISTINCT "
      "parsed_message FROM syslog_messages WHERE timestamp >= ? AND timestamp < ? AND +severity_level <= 3 ) previous "
      "ON current.parsed_message = previous.parsed_message LEFT JOIN switches sw ON current.device_ip = sw.ip "
      "WHERE current.timestamp >= ? AND +current.severity_level <= 3 AND previous.parsed_message IS NULL "
      "GROUP BY +current.parsed_message, current.device_ip ORDER BY count DESC LIMIT 2",
      {w.lastDay, w.start, w.start}, [&w](const util::Statement& st) {
        return anomaly("INFO", anomalyTitle(cellText(st, 1), cellText(st, 2)), "New error pattern: " + cellText(st, 0),
                       "New", fmt::format("Last {}h", w.hours));
      });

  // Silent: a device that sent within the day, whose newest message is older than two hours.
  // Its newest message is then one of the day's, so the day's messages alone give the same
  // devices, stamps and names as a pass over every message of the candidates, at the cost
  // of one day's rows instead of their whole history.
  appendRows(list, db,
      "SELECT COALESCE(NULLIF(sm.device_name, ''), sw.name, sm.device_ip) as display_name, sm.device_ip, "
      "MAX(sm.timestamp) as last_seen FROM syslog_messages sm LEFT JOIN switches sw ON sm.device_ip = sw.ip "
      "WHERE sm.timestamp >= ? GROUP BY +sm.device_ip HAVING last_seen < ? ORDER BY last_seen ASC LIMIT 2",
      {w.lastDay, w.twoHours}, [](const util::Statement& st) {
        return anomaly("WARNING", anomalyTitle(cellText(st, 0), cellText(st, 1)),
                       "No messages received since " + cellText(st, 2), "Silent", "2+ hours");
      });

  return list;
}

}  // namespace syslog_analytics
