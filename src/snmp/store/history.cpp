// The overview counts and the history series. The statements filter on the leading
// columns of idx_snmp_data_oid and idx_snmp_traffic_device_ts.
#include "snmp/store/history.hpp"

#include <algorithm>
#include <map>

#include "snmp/store/alerts.hpp"
#include "snmp/store/store_guard.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace snmp::store {
namespace {
using detail::guardedVoid;
using util::Json;
}  // namespace

// Turns an hour count into the SQLite datetime modifier that every series binds; values below 1
// become 1 and values above 8784 become 8784, so 0 gives "-1 hours", 48 gives "-48 hours" and
// 100000 gives "-8784 hours".
std::string hoursModifier(std::int64_t hours) {
  return "-" + std::to_string(std::clamp<std::int64_t>(hours, 1, 8784)) + " hours";
}

// Takes the store's lock itself instead of going through guardedVoid, so a database error from the
// query or from the alert count reaches the caller rather than being printed.
Json getSnmpStats(SnmpDatabase& store) {
  std::lock_guard hold(store.lock);
  std::int64_t total = 0, online = 0, offline = 0, errors = 0, unknown = 0;
  auto s = store.db.prepare(
      "SELECT status, COUNT(*) AS devices FROM snmp_devices WHERE snmp_enabled = 1 GROUP BY status");
  const NamedCells c(s);
  while (s.step()) {
    const std::int64_t count = c.integer("devices", 0);
    total += count;
    // Status is lower-cased and trimmed before matching; anything that is not online, offline or
    // error, an empty status included, is counted as unknown.
    const std::string status = util::trimBlank(util::toLower(c.text("status")));
    // Groups that meet in one counter after normalising ("Online " and "online") add up.
    if (status == "online") online += count;
    else if (status == "offline") offline += count;
    else if (status == "error") errors += count;
    else unknown += count;
  }
  const std::int64_t activeAlerts = countActiveAlertsLocked(store);
  util::consoleLine("[SNMP STATS] Total: " + std::to_string(total) + " Online: " + std::to_string(online) +
                    " Offline: " + std::to_string(offline + unknown) + " Errors: " + std::to_string(errors));
  Json stats = Json::object();
  stats["total_devices"] = total;
  stats["online"] = online;
  // Unknown statuses are reported as offline here and in the log line above, so total_devices
  // equals online + offline + errors.
  stats["offline"] = offline + unknown;
  stats["errors"] = errors;
  stats["active_alerts"] = activeAlerts;
  return stats;
}

std::vector<Json> getTrafficHistory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t ifIndex,
                                    std::int64_t hours, bool uplinksOnly) {
  std::vector<Json> samples;
  // Rows go straight into samples, which the lambda captures by reference, so if a step fails
  // partway the caller still gets the rows read before the error.
  guardedVoid(store, "[SNMP DB] Error getting traffic history: ", [&] {
    const std::string modifier = hoursModifier(hours);
    util::Statement s;
    // A positive ifIndex selects that interface alone and ignores uplinksOnly. The uplink variant
    // joins snmp_interfaces and keeps only rows whose is_uplink is 1, with NULL read as 0. Both
    // device-wide variants order by if_index first, so each interface's samples are contiguous and
    // oldest first.
    if (ifIndex > 0) {
      s = store.db.prepare(
          "SELECT if_index, timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards "
          "FROM snmp_interface_traffic WHERE device_id = ? AND if_index = ? AND timestamp >= datetime('now', ?) "
          "ORDER BY timestamp ASC");
      s.bind(1, deviceId).bind(2, ifIndex).bind(3, modifier);
    } else if (uplinksOnly) {
      s = store.db.prepare(
          "SELECT t.if_index, t.timestamp, t.in_octets, t.out_octets, t.in_errors, t.out_errors, t.in_discards, "
          "t.out_discards FROM snmp_interface_traffic t INNER JOIN snmp_interfaces i "
          "ON t.device_id = i.device_id AND t.if_index = i.if_index "
          "WHERE t.device_id = ? AND t.timestamp >= datetime('now', ?) AND COALESCE(i.is_uplink, 0) = 1 "
          "ORDER BY t.if_index, t.timestamp ASC");
      s.bind(1, deviceId).bind(2, modifier);
    } else {
      s = store.db.prepare(
          "SELECT if_index, timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards "
          "FROM snmp_interface_traffic WHERE device_id = ? AND timestamp >= datetime('now', ?) "
          "ORDER BY if_index, timestamp ASC");
      s.bind(1, deviceId).bind(2, modifier);
    }
    const NamedCells c(s);
    while (s.step()) {
      // Tens of thousands of rows per window: the object's key list is sized once.
      Json row(Json::value_t::object);
      row.get_ref<Json::object_t&>().reserve(8);
      row["if_index"] = c.integer("if_index", 0);
      row["timestamp"] = c.text("timestamp");
      for (const char* key : {"in_octets", "out_octets", "in_errors", "out_errors", "in_discards", "out_discards"})
        row[key] = c.integer(key, 0);
      samples.push_back(std::move(row));
    }
  });
  return samples;
}

std::vector<Json> getUptimeHistory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t hours) {
  std::vector<Json> samples;
  guardedVoid(store, "[SNMP DB] Error getting uptime history: ", [&] {
    // Reads one fixed OID for the device and returns value_str as stored text, with no parsing.
    auto s = store.db.prepare(
        "SELECT timestamp, value_str FROM snmp_data WHERE device_id = ? AND oid = '1.3.6.1.2.1.1.3.0' "
        "AND timestamp >= datetime('now', ?) ORDER BY timestamp ASC");
    s.bind(1, deviceId).bind(2, hoursModifier(hours));
    const NamedCells c(s);
    while (s.step()) samples.push_back(Json{{"timestamp", c.text("timestamp")}, {"uptime", c.text("value_str")}});
  });
  return samples;
}

std::vector<Json> getCpuHistory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t hours) {
  std::vector<Json> samples;
  guardedVoid(store, "[SNMP DB] Error getting CPU history: ", [&] {
    // Uses the same window and ordering as the uptime series, but reads the integer column of the
    // cpu_usage rows, with 0 passed as the fallback.
    auto s = store.db.prepare(
        "SELECT timestamp, value_int FROM snmp_data WHERE device_id = ? AND oid = 'cpu_usage' "
        "AND timestamp >= datetime('now', ?) ORDER BY timestamp ASC");
    s.bind(1, deviceId).bind(2, hoursModifier(hours));
    const NamedCells c(s);
    while (s.step()) samples.push_back(Json{{"timestamp", c.text("timestamp")}, {"value", c.integer("value_int", 0)}});
  });
  return samples;
}

std::vector<Json> getMemoryHistory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t hours) {
  std::vector<Json> points;
  guardedVoid(store, "[SNMP DB] Error getting memory history: ", [&] {
    auto s = store.db.prepare(
        "SELECT timestamp, oid, value_int FROM snmp_data WHERE device_id = ? AND oid IN ('mem_used', 'mem_free') "
        "AND timestamp >= datetime('now', ?) ORDER BY timestamp ASC");
    s.bind(1, deviceId).bind(2, hoursModifier(hours));
    // Used and free readings arrive as separate rows. They are keyed by timestamp so that the two
    // halves of one sample meet, and a repeat of the same oid at the same timestamp keeps the last
    // value read.
    std::map<std::string, std::int64_t> used, free;
    // Records each distinct timestamp once, in query order, so the output stays oldest first even
    // though the maps sort their keys as strings.
    std::vector<std::string> order;
    const NamedCells c(s);
    while (s.step()) {
      std::string timestamp = c.text("timestamp");
      const std::int64_t value = c.integer("value_int", 0);
      (c.text("oid") == "mem_used" ? used : free)[timestamp] = value;
      if (order.empty() || order.back() != timestamp)  // ORDER BY keeps equal times together
        order.push_back(std::move(timestamp));
    }
    for (const auto& timestamp : order) {
      // A reading missing at this timestamp shows as -1, which also skips the percent computation.
      const std::int64_t u = used.count(timestamp) ? used[timestamp] : -1;
      const std::int64_t f = free.count(timestamp) ? free[timestamp] : -1;
      std::int64_t percent = -1;
      std::int64_t sum = 0;
      // Percent needs both readings non-negative and a positive sum that fits in int64. For
      // example, used 300 and free 700 give sum 1000, scaled 30000 and percent 30; integer
      // division truncates, so used 1 and free 2 give 33.
      if (u >= 0 && f >= 0 && !__builtin_add_overflow(u, f, &sum) && sum > 0) {
        std::int64_t scaled = 0;
        // When used × 100 would overflow, the division is done in double and truncated by the
        // cast, which avoids the oversized product.
        percent = __builtin_mul_overflow(u, 100, &scaled) ? static_cast<std::int64_t>(u / (sum / 100.0))
                                                          : scaled / sum;
      }
      points.push_back(Json{{"timestamp", timestamp}, {"used", u}, {"free", f}, {"percent", percent}});
    }
  });
  return points;
}

std::vector<Json> buildUptimeSeries(const std::vector<Json>& samples, const std::string& status,
                                    const std::string& nowUtc) {
  std::vector<Json> points;
  // Each stored sample becomes an online point that carries its timestamp and uptime unchanged.
  for (const auto& sample : samples)
    points.push_back(Json{{"timestamp", sample.at("timestamp")}, {"uptime", sample.at("uptime")}, {"online", true}});
  // The status is compared case-insensitively, so "Offline" and "OFFLINE" both add the closing
  // point; any other status returns the samples alone.
  if (util::toLower(status) == "offline") {
    // The stored samples are UTC; the closing point must be too, or it lands hours away.
    Json last = points.empty() ? Json("-") : points.back().at("uptime");
    points.push_back(Json{{"timestamp", nowUtc.empty() ? util::nowUtcText() : nowUtc}, {"uptime", last},
                          {"online", false}});
  }
  return points;
}

}  // namespace snmp::store
