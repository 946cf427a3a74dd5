// Alert writes and the alert queries. Times are CURRENT_TIMESTAMP texts (UTC), so text
// order is time order and the cooldown compares two such texts.
#include "snmp/store/alerts.hpp"

#include "snmp/store/store_guard.hpp"
#include "snmp/store/trap_filters.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace snmp::store {
namespace {
using detail::guarded;
using util::consoleLine;

// Takes no lock itself; getActiveAlerts holds store.lock around it. On an error it logs with the
// given prefix and returns the rules read so far, so filtering goes on with fewer or no rules. An
// empty match_type is read as "contains".
std::vector<TrapFilterRule> loadEnabledRules(SnmpDatabase& store, std::string_view errorPrefix) {
  std::vector<TrapFilterRule> rules;
  try {
    auto s = store.db.prepare("SELECT filter_string, match_type, case_sensitive FROM snmp_trap_filters WHERE enabled = 1");
    const NamedCells c(s);
    while (s.step()) {
      TrapFilterRule rule;
      rule.filterString = c.text("filter_string");
      rule.matchType = c.text("match_type");
      if (rule.matchType.empty()) rule.matchType = "contains";
      rule.caseSensitive = c.isOne("case_sensitive");
      rules.push_back(std::move(rule));
    }
  } catch (const std::exception& e) {
    consoleLine(std::string(errorPrefix) + e.what());
  }
  return rules;
}

// Renders ["a", "b"] for the log, or [] when empty; values are not escaped.
std::string quotedList(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", \"" : "\"") + values[i] + "\"";
  return out + "]";
}

// Names the exception kind for the log; DbError is tested first, and anything that is not an
// invalid_argument either is "Exception".
const char* errorTypeName(const std::exception& e) {
  if (dynamic_cast<const util::DbError*>(&e)) return "DbError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "InvalidArgument";
  return "Exception";
}
}  // namespace

// The configuration is the single row with id 1. No row, or text that does not parse as JSON
// (parsing with exceptions off gives a discarded value), gives nullopt.
std::optional<util::Json> getAlertConfig(SnmpDatabase& store) {
  std::lock_guard hold(store.lock);
  auto s = store.db.prepare("SELECT config_json FROM snmp_alert_config WHERE id = 1");
  if (!s.step()) return std::nullopt;
  auto parsed = util::Json::parse(NamedCells(s).text("config_json"), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

bool saveAlertConfig(SnmpDatabase& store, const util::Json& document) {
  // INSERT OR REPLACE on id 1 keeps one config row; the dump uses the replace error handler, so
  // invalid UTF-8 in strings is replaced instead of throwing.
  return guarded(store, "[SNMP DB] Error saving alert config: ", false, [&] {
    store.db.execute(
        "INSERT OR REPLACE INTO snmp_alert_config (id, config_json, updated_at) VALUES (1, ?, CURRENT_TIMESTAMP)",
        {document.dump(-1, ' ', false, util::Json::error_handler_t::replace)});
    return true;
  });
}

bool hasRecentAlert(SnmpDatabase& store, std::int64_t deviceId, const std::string& alertName,
                    std::int64_t cooldownMinutes) {
  return guarded(store, "[SNMP DB] Error checking recent alert: ", false, [&] {
    // The window is the negated minute count joined into a datetime modifier: 30 gives '-30
    // minutes', so rows stamped in the last half hour count. A cooldown of 0 gives '0 minutes',
    // leaving only rows stamped at this second or later.
    const std::string modifier = std::to_string(-cooldownMinutes);
    auto count = store.db.queryValue(
        "SELECT COUNT(*) FROM snmp_alert_history ah JOIN snmp_alerts a ON ah.alert_id = a.id "
        "WHERE a.device_id = ? AND a.name = ? AND ah.triggered_at >= datetime('now', ? || ' minutes')",
        {deviceId, alertName, modifier});
    // A missing or unparsable count is read as 0, meaning no recent alert.
    return count && util::parseInt64(*count).value_or(0) > 0;
  });
}

// Finds or creates the (device, name) definition, then appends one history row and returns the
// definition id, not the history id; -1 on any failure. severity is written only when the
// definition is created, so an existing definition keeps its severity.
std::int64_t createAlert(SnmpDatabase& store, std::int64_t deviceId, const std::string& alertName,
                         const std::string& severity, const std::string& message, const std::string& value) {
  const std::string device = std::to_string(deviceId);
  consoleLine("[SNMP DB] createAlert called: device=" + device + " name='" + alertName + "' severity=" + severity);
  // Held from the lookup through the inserts, so two callers here cannot both miss the lookup and
  // create two definitions for one name.
  std::lock_guard hold(store.lock);
  try {
    std::int64_t alertId = -1;
    auto found = store.db.prepare("SELECT id FROM snmp_alerts WHERE device_id = ? AND name = ? LIMIT 1");
    found.bind(1, deviceId).bind(2, alertName);
    if (found.step()) {
      alertId = NamedCells(found).integer("id", -1);
      consoleLine("[SNMP DB] Found existing alert definition: alertId=" + std::to_string(alertId));
    } else {
      consoleLine("[SNMP DB] Creating new alert definition...");
      store.db.execute(
          "INSERT INTO snmp_alerts (device_id, name, condition, severity, enabled) VALUES (?, ?, 'threshold', ?, 1)",
          {deviceId, alertName, severity});
      alertId = store.db.lastInsertRowid();
      consoleLine("[SNMP DB] Created alert definition: alertId=" + std::to_string(alertId));
    }
    // Replaces the lookup statement with an empty one so it is finished before the inserts below
    // run on the same connection.
    found = util::Statement();
    // An id column that reads as missing gives the default -1 and stops here before any history is
    // written.
    if (alertId < 1) {
      consoleLine("[SNMP DB] ERROR: Failed to get valid alert ID, alertId=" + std::to_string(alertId));
      return -1;
    }
    const std::string alert = std::to_string(alertId);
    consoleLine("[SNMP DB] Inserting alert history: alertId=" + alert + " deviceId=" + device);
    store.db.execute("INSERT INTO snmp_alert_history (alert_id, device_id, value, message) VALUES (?, ?, ?, ?)",
                     {alertId, deviceId, value, message});
    const std::int64_t historyId = store.db.lastInsertRowid();
    consoleLine("[SNMP DB] ✅ Created alert history: alertId=" + alert + " historyId=" + std::to_string(historyId) +
                " device=" + device + " name='" + alertName + "'");
    // Log-only total; a missing value shows as 0.
    const auto total = store.db.queryValue("SELECT COUNT(*) FROM snmp_alert_history");
    consoleLine("[SNMP DB] Total alerts in history after insert: " + total.value_or("0"));
    return alertId;
  } catch (const std::exception& e) {
    consoleLine(std::string("[SNMP DB] ❌ ERROR creating alert: ") + e.what());
    consoleLine(std::string("[SNMP DB] Exception type: ") + errorTypeName(e));
    return -1;
  }
}

// Done when the id matched a row, NotFound otherwise. A row already acknowledged still matches, so
// it is re-stamped with the new time and user and reports Done.
WriteResult acknowledgeAlert(SnmpDatabase& store, std::int64_t historyId, const std::string& userName) {
  return guarded(store, "[SNMP DB] Error acknowledging alert: ", WriteResult::Failed, [&] {
    const int changed = store.db.execute(
        "UPDATE snmp_alert_history SET acknowledged = 1, acknowledged_at = CURRENT_TIMESTAMP, acknowledged_by = ? "
        "WHERE id = ?",
        {userName, historyId});
    return changed > 0 ? WriteResult::Done : WriteResult::NotFound;
  });
}

// Only rows whose acknowledged is exactly 0 change; a NULL acknowledged is left as is, though
// getAlertHistory counts it as active.
std::int64_t acknowledgeAllAlerts(SnmpDatabase& store, const std::string& userName) {
  return guarded(store, "[SNMP DB] Error acknowledging all alerts: ", std::int64_t{0}, [&] {
    // The count is what the update changes: both run under one hold of the lock.
    const int changed = store.db.execute(
        "UPDATE snmp_alert_history SET acknowledged = 1, acknowledged_at = CURRENT_TIMESTAMP, acknowledged_by = ? "
        "WHERE acknowledged = 0",
        {userName});
    return static_cast<std::int64_t>(changed);
  });
}

// Deletes every history row; the definitions in snmp_alerts stay.
bool clearAlertHistory(SnmpDatabase& store) {
  return guarded(store, "[SNMP DB] Error clearing alert history: ", false, [&] {
    store.db.execute("DELETE FROM snmp_alert_history");
    return true;
  });
}

// Takes no lock itself, unlike getActiveAlerts. The inner joins leave out history rows whose
// definition or device no longer exists, and on an error the count reached so far is returned.
std::int64_t countActiveAlertsLocked(SnmpDatabase& store) {
  const auto rules = loadEnabledRules(store, "[SNMP DB] Error loading trap filters for dashboard count: ");
  std::int64_t count = 0;
  try {
    auto s = store.db.prepare(
        "SELECT a.name AS alert_name, ah.message FROM snmp_alert_history ah JOIN snmp_alerts a ON ah.alert_id = a.id "
        "JOIN snmp_devices d ON ah.device_id = d.id WHERE ah.acknowledged = 0");
    const NamedCells c(s);
    while (s.step())
      if (!isSuppressedByTrapFilter(c.text("alert_name"), c.text("message"), rules)) ++count;
  } catch (const std::exception& e) {
    consoleLine(std::string("[SNMP DB] Error counting active alerts for dashboard: ") + e.what());
  }
  return count;
}

std::vector<util::Json> getActiveAlerts(SnmpDatabase& store) {
  // Rules are loaded under a first hold that is released before the lock is taken again, so
  // filters saved in between do not apply to this read.
  std::vector<TrapFilterRule> rules;
  {
    std::lock_guard hold(store.lock);
    rules = loadEnabledRules(store, "[SNMP DB] Error loading trap filters for alert filtering: ");
  }
  std::lock_guard hold(store.lock);
  const auto total = store.db.queryValue("SELECT COUNT(*) FROM snmp_alert_history").value_or("0");
  consoleLine("[SNMP DB] getActiveAlerts: total rows in snmp_alert_history=" + total +
              ", active trap filters=" + std::to_string(rules.size()));
  // Fetches at most the 200 newest unacknowledged rows and keeps at most 100 that no filter
  // suppresses; if 150 of those 200 are suppressed, only 50 come back even when older visible rows
  // exist.
  auto s = store.db.prepare(
      "SELECT ah.id, ah.alert_id, ah.device_id, ah.triggered_at, ah.value, ah.message, a.name AS alert_name, "
      "a.severity, d.name AS device_name, d.ip AS device_ip FROM snmp_alert_history ah JOIN snmp_alerts a ON ah.alert_id = a.id "
      "JOIN snmp_devices d ON ah.device_id = d.id WHERE ah.acknowledged = 0 "
      "ORDER BY ah.triggered_at DESC LIMIT 200");
  const NamedCells c(s);
  std::vector<util::Json> list;
  // The size test comes first, so no row is stepped past once 100 are kept.
  while (list.size() < 100 && s.step()) {
    if (isSuppressedByTrapFilter(c.text("alert_name"), c.text("message"), rules)) continue;
    util::Json row = util::Json::object();
    for (const char* key : {"id", "alert_id", "device_id"}) row[key] = c.storedInteger(key, 0);
    for (const char* key : {"triggered_at", "value", "message", "alert_name", "severity", "device_name", "device_ip"})
      row[key] = c.text(key);
    list.push_back(std::move(row));
  }
  return list;
}

// The newest 50 rows for the device, acknowledged ones included; acknowledged is true only when
// the column is exactly 1. A failure midway returns the rows gathered before it.
std::vector<util::Json> getDeviceAlerts(SnmpDatabase& store, std::int64_t deviceId) {
  std::vector<util::Json> list;
  detail::guardedVoid(store, "[SNMP DB] Error getting device alerts: ", [&] {
    auto s = store.db.prepare(
        "SELECT ah.id, ah.triggered_at, ah.value, ah.message, ah.acknowledged, a.name, a.severity "
        "FROM snmp_alert_history ah JOIN snmp_alerts a ON ah.alert_id = a.id WHERE ah.device_id = ? "
        "ORDER BY ah.triggered_at DESC LIMIT 50");
    s.bind(1, deviceId);
    const NamedCells c(s);
    while (s.step()) {
      util::Json row = util::Json::object();
      row["id"] = c.integer("id", 0);
      for (const char* key : {"triggered_at", "value", "message"}) row[key] = c.text(key);
      row["acknowledged"] = c.integer("acknowledged", 0) == 1;
      for (const char* key : {"name", "severity"}) row[key] = c.text(key);
      list.push_back(std::move(row));
    }
  });
  return list;
}

// Not guarded: a store error or the overflow below throws to the caller. Pages count from 1.
AlertHistoryPage getAlertHistory(SnmpDatabase& store, std::int64_t page, std::int64_t limit) {
  AlertHistoryPage result;
  result.stats = util::Json{{"critical", 0}, {"warning", 0}, {"info", 0}, {"active", 0}};
  std::lock_guard hold(store.lock);
  result.total = util::parseInt64(store.db.queryValue("SELECT COUNT(*) FROM snmp_alert_history").value_or("0")).value_or(0);
  consoleLine("[SNMP DB] getAlertHistory: total=" + std::to_string(result.total) + " page=" + std::to_string(page) +
              " limit=" + std::to_string(limit));
  std::int64_t critical = 0, warning = 0, info = 0;
  {
    auto s = store.db.prepare(
        "SELECT COALESCE(a.severity, 'info') AS severity, COUNT(*) AS cnt FROM snmp_alert_history h "
        "LEFT JOIN snmp_alerts a ON h.alert_id = a.id GROUP BY COALESCE(a.severity, 'info')");
    const NamedCells c(s);
    while (s.step()) {
      const std::string severity = util::toLower(c.text("severity"));
      const std::int64_t count = c.integer("cnt", 0);
      // Severity groups compare lower-cased; a definition missing from snmp_alerts counts as
      // 'info' through COALESCE, and any other name is added into info.
      if (severity == "critical") critical = count;
      else if (severity == "warning") warning = count;
      else info += count;
    }
  }
  // Active counts unacknowledged rows including a NULL acknowledged, a wider test than
  // acknowledgeAllAlerts uses.
  const std::int64_t active = util::parseInt64(
      store.db.queryValue("SELECT COUNT(*) FROM snmp_alert_history WHERE acknowledged = 0 OR acknowledged IS NULL")
          .value_or("0")).value_or(0);
  result.stats = util::Json{{"critical", critical}, {"warning", warning}, {"info", info}, {"active", active}};
  consoleLine("[SNMP DB] Alert stats: critical=" + std::to_string(critical) + " warning=" + std::to_string(warning) +
              " info=" + std::to_string(info) + " active=" + std::to_string(active));
  std::int64_t offset = 0;
  // offset = (page - 1) * limit, so page 3 with limit 25 skips 50 rows; a subtraction or product
  // that overflows int64 throws instead of wrapping.
  if (__builtin_sub_overflow(page, 1, &offset) || __builtin_mul_overflow(offset, limit, &offset))
    throw std::overflow_error("alert history page offset out of range");
  // The LEFT JOINs keep history rows whose device or definition is gone, so they still appear in
  // the page.
  auto s = store.db.prepare(
      "SELECT h.id, h.alert_id, h.device_id, h.triggered_at AS created_at, h.value, h.message, h.acknowledged, "
      "h.acknowledged_at, h.acknowledged_by, d.name AS device_name, a.severity, a.name AS alert_type "
      "FROM snmp_alert_history h LEFT JOIN snmp_devices d ON h.device_id = d.id "
      "LEFT JOIN snmp_alerts a ON h.alert_id = a.id ORDER BY h.triggered_at DESC LIMIT ? OFFSET ?");
  s.bind(1, limit).bind(2, offset);
  const NamedCells c(s);
  while (s.step()) {
    util::Json row = util::Json::object();
    for (const char* key : {"id", "alert_id", "device_id"}) row[key] = c.integer(key, 0);
    for (const char* key : {"created_at", "value", "message"}) row[key] = c.text(key);
    row["acknowledged"] = c.integer("acknowledged", 0) == 1;
    for (const char* key : {"acknowledged_at", "acknowledged_by", "device_name", "severity", "alert_type"})
      row[key] = c.text(key);
    result.alerts.push_back(std::move(row));
  }
  consoleLine("[SNMP DB] getAlertHistory returning " + std::to_string(result.alerts.size()) + " alerts");
  return result;
}

AlertFilterOptions getAlertFilterOptions(SnmpDatabase& store) {
  AlertFilterOptions options;
  {
    std::lock_guard hold(store.lock);
    // Gathers one column's non-empty values, skipping repeats and keeping the query's sorted
    // order.
    const auto collect = [&](const char* sql, const char* column, std::vector<std::string>& into) {
      auto s = store.db.prepare(sql);
      const NamedCells c(s);
      while (s.step()) {
        std::string value = c.text(column);
        if (!value.empty() && std::find(into.begin(), into.end(), value) == into.end()) into.push_back(std::move(value));
      }
    };
    collect("SELECT DISTINCT COALESCE(a.severity, 'info') AS severity FROM snmp_alert_history h "
            "LEFT JOIN snmp_alerts a ON h.alert_id = a.id WHERE a.severity IS NOT NULL AND a.severity != '' "
            "ORDER BY severity",
            "severity", options.severities);
    collect("SELECT DISTINCT a.name AS alert_type FROM snmp_alert_history h LEFT JOIN snmp_alerts a "
            "ON h.alert_id = a.id WHERE a.name IS NOT NULL AND a.name != '' ORDER BY alert_type",
            "alert_type", options.alertTypes);
  }
  // Logged after the block ends, so the lock is not held while writing to the console.
  consoleLine("[SNMP DB] Filter options: severities=" + quotedList(options.severities) +
              " alertTypes=" + quotedList(options.alertTypes));
  return options;
}

}  // namespace snmp::store
