// Recurring patterns: errors at the same minute of several hours, at the same time of day
// on several dates, on the same weekday on several dates, and interfaces that flap around
// the same hour on several dates. The clock fields come from the stored local-time texts
// themselves (strftime on them, no zone conversion), so 14:05 in a stamp is 14:05 here.
#include <fmt/format.h>

#include "syslog_analytics/analysis_sections.hpp"
#include "syslog_analytics/cells.hpp"
#include "util/json.hpp"

namespace syslog_analytics {
namespace {

// Builds one pattern entry. The confidence arrives already passed through cappedPercent, and the
// next-occurrence text is a fixed hint, not a computed time.
util::Json pattern(const char* frequency, std::string description, std::string details, std::int64_t confidence,
                   std::string next) {
  util::Json o = util::Json::object();
  o["frequency"] = frequency;
  o["description"] = std::move(description);
  o["details"] = std::move(details);
  o["confidence"] = confidence;
  o["nextOccurrence"] = std::move(next);
  return o;
}

// Binds only the window start as parameter 1, so every statement passed here must have exactly one
// placeholder. Rows are appended in the statement's own order, after whatever the list already
// holds.
void appendRows(util::Json& list, util::Database& db, const std::string& sql, const AnalysisWindow& w,
                const std::function<util::Json(const util::Statement&)>& row) {
  util::Statement st = db.prepare(sql);
  st.bind(1, w.start);
  while (st.step()) list.push_back(row(st));
}

}  // namespace

// Runs four statements in a fixed order: hourly minutes (up to 3), daily times (up to 3), daily
// flapping hours (up to 2), then weekdays (up to 2). That gives at most 10 entries, listed in that
// order.
util::Json patternsSection(util::Database& db, const AnalysisWindow& w) {
  util::Json list = util::Json::array();

  // A minute and message qualify when they occur at least 3 times across at least 3 distinct clock
  // hours of the window. For example, :05 seen at 09, 10 and 11 o'clock qualifies.
  appendRows(list, db,
      "SELECT strftime('%M', timestamp) as minute, parsed_message, COUNT(*) as occurrences, "
      "COUNT(DISTINCT strftime('%H', timestamp)) as hours_affected, MIN(timestamp) as first_seen, "
      "MAX(timestamp) as last_seen FROM syslog_messages WHERE timestamp >= ? AND +severity_level <= 3 "
      "GROUP BY minute, parsed_message HAVING occurrences >= 3 AND hours_affected >= 3 "
      "ORDER BY occurrences DESC LIMIT 3",
      w, [](const util::Statement& st) {
        // strftime gives a two-digit minute, so "05" reads ":05 past each hour". The distinct
        // hours over 24 feed the confidence, e.g. 6 hours gives 0.25.
        return pattern("hourly", "Event occurs at :" + cellText(st, 0) + " past each hour", cellText(st, 1),
                       cappedPercent(static_cast<double>(cellInt(st, 3)) / 24.0), "Next :00-:59");
      });

  // The same HH:MM, message and device must appear on at least 2 distinct dates. The confidence is
  // the number of dates over 7.
  appendRows(list, db,
      "SELECT strftime('%H:%M', timestamp) as time_of_day, parsed_message, device_name, COUNT(*) as occurrences, "
      "COUNT(DISTINCT date(timestamp)) as days_affected, MAX(timestamp) as last_occurrence FROM syslog_messages "
      "WHERE timestamp >= ? AND +severity_level <= 3 GROUP BY time_of_day, parsed_message, device_name "
      "HAVING occurrences >= 2 AND days_affected >= 2 ORDER BY occurrences DESC LIMIT 3",
      w, [](const util::Statement& st) {
        const std::string time = cellText(st, 0);
        return pattern("daily", cellText(st, 2) + " event at " + time + " daily", cellText(st, 1),
                       cappedPercent(static_cast<double>(cellInt(st, 4)) / 7.0), "Tomorrow at " + time);
      });

  // Flaps are grouped per interface, device and clock hour. A group needs at least 5 flaps spread
  // over at least 2 dates.
  appendRows(list, db,
      "SELECT interface_info, device_name, strftime('%H', timestamp) as hour, COUNT(*) as flap_count, "
      "COUNT(DISTINCT date(timestamp)) as days_with_flaps FROM syslog_messages WHERE timestamp >= ? "
      "AND (parsed_message LIKE '%UPDOWN%' OR parsed_message LIKE '%changed state%') AND interface_info IS NOT NULL "
      "AND interface_info != '{}' GROUP BY interface_info, device_name, hour "
      "HAVING flap_count >= 5 AND days_with_flaps >= 2 ORDER BY flap_count DESC LIMIT 2",
      w, [](const util::Statement& st) {
        const std::string hour = cellText(st, 2);
        // The details show the group's whole flap_count from column 3.
        return pattern("daily", cellText(st, 1) + " " + interfaceName(cellText(st, 0)) + " flaps around " + hour + ":00",
                       fmt::format("Interface instability pattern detected - averages {} flaps", cellInt(st, 3)),
                       cappedPercent(static_cast<double>(cellInt(st, 4)) / 7.0), "Today/Tomorrow at " + hour + ":00");
      });

  // strftime '%w' counts 0 as Sunday, and the CASE maps it to a name. The confidence is the number
  // of dates times 0.25, so 3 dates give 0.75.
  appendRows(list, db,
      "SELECT CASE CAST(strftime('%w', timestamp) AS INTEGER) WHEN 0 THEN 'Sunday' WHEN 1 THEN 'Monday' "
      "WHEN 2 THEN 'Tuesday' WHEN 3 THEN 'Wednesday' WHEN 4 THEN 'Thursday' WHEN 5 THEN 'Friday' "
      "WHEN 6 THEN 'Saturday' END as day_of_week, parsed_message, device_name, COUNT(*) as occurrences, "
      "COUNT(DISTINCT date(timestamp)) as unique_days FROM syslog_messages WHERE timestamp >= ? "
      "AND +severity_level <= 3 GROUP BY day_of_week, parsed_message, device_name "
      "HAVING occurrences >= 2 AND unique_days >= 2 ORDER BY occurrences DESC LIMIT 2",
      w, [](const util::Statement& st) {
        const std::string day = cellText(st, 0);
        return pattern("weekly", cellText(st, 2) + " event every " + day, cellText(st, 1),
                       cappedPercent(static_cast<double>(cellInt(st, 4)) * 0.25), "Next " + day);
      });
  // The result is an empty array when no statement returns a row.
  return list;
}

}  // namespace syslog_analytics
