// Flapping interfaces, top errors and the most active devices, and the text rules the
// analysis sections share (analysis_sections.hpp).
#include "syslog_analytics/analysis_sections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "syslog_analytics/cells.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace syslog_analytics {
namespace {

// Byte length above which deviceListText shortens the joined list; a list of exactly 100 bytes
// stays whole.
constexpr std::size_t kListCutBytes = 100;

// A count text that is empty or some spelling of null counts as 0.
std::int64_t lenientCount(const std::string& text) {
  // cellText renders an SQL NULL as the four letters NULL, which this check turns into 0 along
  // with the empty text; any other text that tryReadInteger rejects, such as "2.5", also reads 0.
  if (text.empty() || util::equalsIgnoreCase(text, "null")) return 0;
  return tryReadInteger(text).value_or(0);
}

}  // namespace

std::string interfaceName(const std::string& info) {
  // Parsing with no callback and exceptions off yields a discarded value instead of throwing, so
  // text that is not JSON falls through to being the name itself. For example '{"name":"eth0"}'
  // gives "eth0", plain "eth0" gives "eth0", and '{"name":5}' gives "".
  const util::Json parsed = util::Json::parse(info, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return info;
  const auto name = parsed.find("name");
  if (name == parsed.end()) return info;
  return name->is_string() ? name->get<std::string>() : std::string();
}

std::string cutText(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Keeping limit-3 bytes leaves room for the three dots, so the result is at most `limit` bytes.
  // For example a 70-byte message with limit 60 becomes at most 57 bytes plus "...".
  return util::utf8Prefix(text, limit - 3) + "...";
}

std::string deviceListText(const std::string& concatenated, std::int64_t devices) {
  std::vector<std::string> kept;
  std::size_t from = 0;
  // The loop runs while from <= size so the piece after the last ", " is still read; once `at`
  // reaches the end, from becomes size+2 and the loop stops. An empty input gives one empty piece,
  // which is dropped.
  while (from <= concatenated.size()) {
    std::size_t at = concatenated.find(", ", from);
    if (at == std::string::npos) at = concatenated.size();
    std::string piece = util::trimBlank(std::string_view(concatenated).substr(from, at - from));
    // Repeats are dropped while keeping the order of first appearance, since GROUP_CONCAT lists a
    // sender once per message.
    if (!piece.empty() && std::find(kept.begin(), kept.end(), piece) == kept.end()) kept.push_back(std::move(piece));
    from = at + 2;
  }
  std::string joined = util::join(kept, ", ");
  if (joined.size() <= kListCutBytes) return joined;
  // Cut before the third comma, whichever it is (a device name may hold one).
  std::size_t comma = std::string::npos;
  for (int n = 0; n < 3; ++n) {
    comma = joined.find(',', comma == std::string::npos ? 0 : comma + 1);
    // Fewer than three commas means the list is returned whole even when it is longer than 100
    // bytes.
    if (comma == std::string::npos) return joined;
  }
  joined.resize(comma);
  // N counts from the query's distinct device names, not from the pieces kept. For example devices
  // 7 gives " +4 more", while 3 or fewer adds nothing.
  if (devices - 3 > 0) joined += fmt::format(" +{} more", devices - 3);
  return joined;
}

std::int64_t cappedPercent(double ratio) {
  // Truncation comes before the cap, so 0.999 gives 99 and 1.5 gives 100. A negative ratio stays
  // negative, because trunc rounds toward zero.
  const double percent = std::trunc(ratio * 100.0);
  return percent >= 100.0 ? 100 : static_cast<std::int64_t>(percent);
}

util::Json flappingSection(util::Database& db, const AnalysisWindow& w) {
  // Only messages since w.start whose parsed text mentions UPDOWN or "changed state" count. Rows
  // without interface info or with the empty object '{}' are skipped, and the top 10 (interface,
  // device, address) groups are taken by count.
  return jsonRows(db,
      "SELECT interface_info, device_name, device_ip, COUNT(*) as count, MAX(timestamp) as last_flap "
      "FROM syslog_messages WHERE timestamp >= ? AND (parsed_message LIKE '%UPDOWN%' OR parsed_message LIKE "
      "'%changed state%') AND interface_info IS NOT NULL AND interface_info != '{}' "
      "GROUP BY interface_info, device_name, device_ip ORDER BY count DESC LIMIT 10",
      {w.start}, [](const util::Statement& st) {
        util::Json o = util::Json::object();
        o["interface"] = interfaceName(cellText(st, 0));
        o["device"] = cellText(st, 1);
        o["deviceIp"] = cellText(st, 2);
        o["count"] = cellInt(st, 3);
        o["lastFlap"] = cellText(st, 4);
        return o;
      });
}

util::Json topErrorsSection(util::Database& db, const AnalysisWindow& w) {
  // Severity levels 0 to 3 are the syslog error-and-worse levels. In SQLite a unary + on a column
  // keeps that term from using an index without changing the values compared. GROUP_CONCAT is not
  // DISTINCT, so senders repeat.
  return jsonRows(db,
      "SELECT parsed_message, severity_name, COUNT(*) as count, COUNT(DISTINCT device_name) as devices, "
      "GROUP_CONCAT(device_name || ' (' || device_ip || ')', ', ') as device_list FROM syslog_messages "
      "WHERE timestamp >= ? AND +severity_level <= 3 GROUP BY +parsed_message, severity_name ORDER BY count DESC LIMIT 10",
      {w.start}, [](const util::Statement& st) {
        // Read once because it fills both the "devices" field and the " +N more" suffix.
        const std::int64_t devices = cellInt(st, 3);
        util::Json o = util::Json::object();
        o["message"] = cutText(cellText(st, 0), 60);
        o["severity"] = cellText(st, 1);
        o["count"] = cellInt(st, 2);
        o["devices"] = devices;
        o["deviceList"] = deviceListText(cellText(st, 4), devices);
        // The trend is a fixed arrow; no comparison with an earlier period is made.
        o["trend"] = "→";
        return o;
      });
}

util::Json activeDevicesSection(util::Database& db, const AnalysisWindow& w) {
  util::consoleLine(fmt::format("[SYSLOG ANALYSIS] Querying most active devices for last {} hours", w.hours));
  // NULLIF turns a blank hostname or device name into NULL so COALESCE moves on to the next
  // choice; grouping is by this chosen label, so two addresses sharing a host name form one row.
  util::Json list = jsonRows(db,
      "SELECT COALESCE( NULLIF(TRIM(hostname), ''), NULLIF(TRIM(device_name), ''), device_ip, 'Unknown' ) as device, "
      "COUNT(*) as total, COALESCE(SUM(CASE WHEN severity_level <= 3 THEN 1 ELSE 0 END), 0) as errors "
      "FROM syslog_messages WHERE timestamp >= ? GROUP BY device ORDER BY total DESC LIMIT 10",
      {w.start}, [](const util::Statement& st) {
        const std::int64_t total = lenientCount(cellText(st, 1));
        const std::int64_t errors = lenientCount(cellText(st, 2));
        // The percentage is truncated: 3 errors of 7 messages gives 42.857, which becomes 42. Zero
        // messages gives 0 instead of a division.
        const std::int64_t ratio =
            total > 0 ? static_cast<std::int64_t>(static_cast<double>(errors) / static_cast<double>(total) * 100.0) : 0;
        util::Json o = util::Json::object();
        o["device"] = cutText(cellText(st, 0), 25);
        o["messageCount"] = total;
        o["errorRatio"] = ratio;
        // The ratio is capped at 100 so health never drops below 0; a ratio of 42 gives health 58.
        o["health"] = 100 - std::min<std::int64_t>(ratio, 100);
        return o;
      });
  util::consoleLine(fmt::format("[SYSLOG ANALYSIS] Found {} active devices", list.size()));
  return list;
}

}  // namespace syslog_analytics
