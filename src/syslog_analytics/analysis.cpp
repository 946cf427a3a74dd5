// The analysis pass: entry lines, the time debug line, the summary (totals, health score,
// devices that need attention), the insights and the correlations; then the later sections
// (analysis_sections.hpp) in document order. Any exception drops the partial document.
//
// Windows: the stored stamps are the receiver's local time, so each window start is the
// local time so many hours back, bound as a parameter (never pasted into the text). Under
// TZ=UTC this is the same window as SQLite's datetime('now', '-N hours').
//
// Plans: a unary + before a column (`+severity_level`, `GROUP BY +parsed_message`) means the
// same value but keeps SQLite from picking that column's index. Without table statistics the
// planner would otherwise walk a whole severity or message index (every stored message)
// instead of the window's stretch of the timestamp index: at a million messages about 400 ms
// against 40 ms for one statement.
#include "syslog_analytics/analysis.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/databases.hpp"
#include "syslog_analytics/analysis_sections.hpp"
#include "syslog_analytics/cells.hpp"
#include "syslog_analytics/windows.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"

namespace syslog_analytics {
namespace {

constexpr const char* kTag = "[SYSLOG ANALYSIS] ";
constexpr const char* kRule = "[SYSLOG ANALYSIS] ==========================================";
constexpr const char* kApiRule = "[SYSLOG API] ==========================================";

std::string invalidHoursText(std::int64_t hours) {
  return fmt::format("Invalid hours: {} (the analysis window must be from 0 to {} hours)", hours, kMaxAnalysisHours);
}

// Health: 100 without messages, else 100 minus the error share in whole per cent (capped, so
// errors counted after the total can never push it below 0).
std::int64_t healthScore(std::int64_t total, std::int64_t errors) {
  if (total < 1) return 100;
  const double share = static_cast<double>(errors) / static_cast<double>(total) * 100.0;
  return 100 - std::min<std::int64_t>(static_cast<std::int64_t>(share), 100);
}

util::Json insight(const char* type, const char* title, std::string description, const char* timeAgo) {
  util::Json o = util::Json::object();
  o["type"] = type;
  o["title"] = title;
  o["description"] = std::move(description);
  o["timeAgo"] = timeAgo;
  return o;
}

void printTimeDebug(util::Database& db, std::int64_t hours) {
  // The SQLite clock's view of the window, for reading the console beside the stored stamps.
  util::Statement st = db.prepare(
      "SELECT datetime('now'), datetime('now', ?), datetime('now', 'localtime'), datetime('now', ?, 'localtime')");
  const std::string modifier = fmt::format("-{} hours", hours);
  st.bind(1, modifier).bind(2, modifier);
  if (!st.step()) return;
  util::consoleLine(fmt::format("{}Time debug - now(UTC): {}, cutoff(UTC): {}", kTag, sqlLiteral(st, 0),
                                sqlLiteral(st, 1)));
  util::consoleLine(fmt::format("{}Time debug - now(local): {}, cutoff(local): {}", kTag, sqlLiteral(st, 2),
                                sqlLiteral(st, 3)));
}

util::Json summaryAndInsights(util::Database& db, const AnalysisWindow& w, util::Json& doc) {
  const util::SqlParams window{w.start};
  const std::string totalSql = "SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= ?";
  util::consoleLine(std::string(kTag) + "Executing SQL: " + totalSql);
  const std::int64_t total = firstCellInt(db, totalSql, window);
  util::consoleLine(fmt::format("{}Total messages in range: {}", kTag, total));
  const std::int64_t errors =
      firstCellInt(db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= ? AND severity_level <= 3", window);
  util::consoleLine(fmt::format("{}Error messages: {}", kTag, errors));
  const std::int64_t health = healthScore(total, errors);
  const std::int64_t critical =
      firstCellInt(db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= ? AND severity_level <= 1", window);

  util::Json attention = jsonRows(db,
      "SELECT device_name, COUNT(*) as total, SUM(CASE WHEN severity_level <= 3 THEN 1 ELSE 0 END) as errors "
      "FROM syslog_messages WHERE timestamp >= ? AND device_name IS NOT NULL GROUP BY +device_name "
      "HAVING (errors * 100.0 / total) > 30 ORDER BY errors DESC LIMIT 5",
      window, [](const util::Statement& st) { return util::Json(cellText(st, 0)); });

  util::Json stats = util::Json::object();
  stats["anomaliesCount"] = critical;
  stats["anomaliesTrend"] = 0;
  stats["healthScore"] = health;
  stats["healthTrend"] = 0;
  stats["correlationsCount"] = 0;
  stats["activeCorrelations"] = 0;
  stats["attentionCount"] = static_cast<std::int64_t>(attention.size());
  stats["attentionDevices"] = std::move(attention);
  doc["stats"] = std::move(stats);

  util::Json insights = util::Json::array();
  util::Statement flaps = db.prepare(
      "SELECT COUNT(*) as interface_count, COALESCE(SUM(count), 0) as total_flaps FROM (SELECT interface_info || '_' "
      "|| device_name as interface_key, COUNT(*) as count FROM syslog_messages WHERE timestamp >= ? AND "
      "(parsed_message LIKE '%UPDOWN%' OR parsed_message LIKE '%changed state%') AND interface_info IS NOT NULL AND "
      "interface_info != '{}' GROUP BY interface_info, device_name HAVING count > 5) AS subq");
  flaps.bindAll(window);
  if (flaps.step()) {
    const std::int64_t interfaces = cellInt(flaps, 0);
    const std::int64_t flapCount = cellInt(flaps, 1);
    if (interfaces > 0) {
      const std::string what = interfaces == 1 ? "1 interface" : fmt::format("{} interfaces", interfaces);
      insights.push_back(insight("critical", "Interface Flapping Detected",
                                 fmt::format("{} showing instability with {} state changes detected", what, flapCount),
                                 "Active now"));
    }
  }
  const std::int64_t failed = firstCellInt(db,
      "SELECT COUNT(*) as count FROM syslog_messages WHERE timestamp >= ? AND (parsed_message LIKE '%failed%login%' "
      "OR parsed_message LIKE '%authentication%failed%')",
      window);
  if (failed > 5)
    insights.push_back(insight("warning", "Multiple Failed Login Attempts",
                               fmt::format("{} failed login attempts detected - possible brute force attack", failed),
                               "Last hour"));
  if (health > 89 && total > 0)
    insights.push_back(insight("success", "Network Operating Normally", "Network health is excellent with minimal errors",
                               "Current status"));
  return insights;
}

util::Json correlations(util::Database& db, const AnalysisWindow& w) {
  return jsonRows(db,
      "SELECT timestamp, device_name, severity_name, parsed_message FROM syslog_messages WHERE timestamp >= ? AND "
      "severity_level <= 3 ORDER BY timestamp DESC LIMIT 100",
      {w.start}, [](const util::Statement& st) {
        util::Json o = util::Json::object();
        o["timestamp"] = cellText(st, 0);
        o["device"] = cellText(st, 1);
        o["severity"] = cellText(st, 2);
        o["message"] = cellText(st, 3);
        return o;
      });
}

}  // namespace

AnalysisWindow AnalysisWindow::at(util::TimePoint now, std::int64_t hours) {
  AnalysisWindow w;
  w.hours = hours;
  w.now = now;
  w.start = ageCutoff(now, hours);
  w.lastHour = ageCutoff(now, 1);
  w.twoHours = ageCutoff(now, 2);
  w.lastDay = ageCutoff(now, 24);
  return w;
}

util::Json computeSyslogAnalysis(util::Database& db, std::int64_t hours, util::TimePoint now) {
  try {
    util::consoleLine(kRule);
    util::consoleLine(fmt::format("{}Function called with hours = {}", kTag, hours));
    util::consoleLine(std::string(kTag) + "Code version: 2025-11-30 Phase 2 (with caching)");
    util::consoleLine(kRule);
    if (hours < 0 || hours > kMaxAnalysisHours)
      throw std::out_of_range(invalidHoursText(hours));
    const AnalysisWindow w = AnalysisWindow::at(now, hours);

    util::Json doc = util::Json::object();
    doc["success"] = true;
    printTimeDebug(db, hours);
    util::Json insights = summaryAndInsights(db, w, doc);
    doc["insights"] = std::move(insights);
    doc["correlations"] = correlations(db, w);
    doc["flapping"] = flappingSection(db, w);
    doc["topErrors"] = topErrorsSection(db, w);
    doc["activeDevices"] = activeDevicesSection(db, w);
    doc["patterns"] = patternsSection(db, w);
    doc["anomalies"] = anomaliesSection(db, w);
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json computeSyslogAnalysis(std::int64_t hours) {
  try {
    return computeSyslogAnalysis(core::mainDb(), hours, util::SystemClock::now());
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

ResultCache& syslogAnalysisCache() {
  static ResultCache cache({"[SYSLOG ANALYSIS CACHE]", "h", "🔄 Running uncached query (this will take 8-15 seconds)..."});
  return cache;
}

SharedDocument getSyslogAnalysisCached(std::int64_t hours) {
  return syslogAnalysisCache().get(std::to_string(hours), [hours] { return computeSyslogAnalysis(hours); });
}

SharedDocument syslogAnalysisReply(std::int64_t hours) {
  util::consoleLine(fmt::format("[SYSLOG API] Requesting analysis for last {} hours", hours));
  SharedDocument doc;
  if (hours < 0 || hours > kMaxAnalysisHours) {
    doc = std::make_shared<const util::Json>(util::failureReply(invalidHoursText(hours)));
  } else {
    doc = getSyslogAnalysisCached(hours);
  }
  util::consoleLine("[SYSLOG API] Analysis completed successfully");
  return doc;
}

void printSyslogAnalysisRequestBanner(util::TimePoint now) {
  util::consoleLine(kApiRule);
  util::consoleLine("[SYSLOG API] Request received at: " + util::formatIsoLocal(now));
  util::consoleLine("[SYSLOG API] Compiled version: 2025-01-22 17:45:00 UTC");
  util::consoleLine(kApiRule);
}

}  // namespace syslog_analytics
