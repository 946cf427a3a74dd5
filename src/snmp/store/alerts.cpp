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

std::vector<TrapFilterRule> loadEnabledRules(SnmpDatabase& store, std::string_view errorPrefix) {
  std::vector<TrapFilterRule> rules;
  try {
    auto s = store.db.prepare("SELECT filter_string, match_type, case_sensitive FROM snmp_trap_filters WHERE enabled = 1");
    while (s.step()) {
      TrapFilterRule rule;
      rule.filterString = cellText(s, 0);
      rule.matchType = cellText(s, 1);
      if (rule.matchType.empty()) rule.matchType = "contains";
      rule.caseSensitive = cellIsInteger(s, 2) && s.int64(2) == 1;
      rules.push_back(std::move(rule));
    }
  } catch (const std::exception& e) {
    consoleLine(std::string(errorPrefix) + e.what());
  }
  return rules;
}

std::string quotedList(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", \"" : "\"") + values[i] + "\"";
  return out + "]";
}

const char* errorTypeName(const std::exception& e) {
  if (dynamic_cast<const util::DbError*>(&e)) return "DbError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "InvalidArgument";
  return "Exception";
}
}  // namespace

std::optional<util::Json> getAlertConfig(SnmpDatabase& store) {
  std::lock_guard hold(store.lock);
  auto s = store.db.prepare("SELECT config_json FROM snmp_alert_config WHERE id = 1");
  if (!s.step()) return std::nullopt;
  auto parsed = util::Json::parse(cellText(s, 0), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

bool saveAlertConfig(SnmpDatabase& store, const util::Json& document) {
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
    const std::string modifier = std::to_string(-cooldownMinutes);
    auto count = store.db.queryValue(
        "SELECT COUNT(*) FROM snmp_alert_history ah JOIN snmp_alerts a ON ah.alert_id = a.id "
        "WHERE a.device_id = ? AND a.name = ? AND ah.triggered_at >= datetime('now', ? || ' minutes')",
        {deviceId, alertName, modifier});
    return count && util::parseInt64(*count).value_or(0) > 0;
  });
}

std::int64_t createAlert(SnmpDatabase& store, std::int64_t deviceId, const std::string& alertName,
                         const std::string& severity, const std::string& message, const std::string& value) {
  const std::string device = std::to_string(deviceId);
  consoleLine("[SNMP DB] createAlert called: device=" + device + " name='" + alertName + "' severity=" + severity);
  std::lock_guard hold(store.lock);
  try {
    std::int64_t alertId = -1;
    auto found = store.db.prepare("SELECT id FROM snmp_alerts WHERE device_id = ? AND name = ? LIMIT 1");
    found.bind(1, deviceId).bind(2, alertName);
    if (found.step()) {
      alertId = found.int64(0);
      consoleLine("[SNMP DB] Found existing alert definition: alertId=" + std::to_string(alertId));
    } else {
      consoleLine("[SNMP DB] Creating new alert definition...");
      store.db.execute(
          "INSERT INTO snmp_alerts (device_id, name, condition, severity, enabled) VALUES (?, ?, 'threshold', ?, 1)",
          {deviceId, alertName, severity});
      alertId = store.db.lastInsertRowid();
      consoleLine("[SNMP DB] Created alert definition: alertId=" + std::to_string(alertId));
    }
    found = util::Statement();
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
    const auto total = store.db.queryValue("SELECT COUNT(*) FROM snmp_alert_history");
    consoleLine("[SNMP DB] Total alerts in history after insert: " + total.value_or("0"));
    return alertId;
  } catch (const std::exception& e) {
    consoleLine(std::string("[SNMP DB] ❌ ERROR creating alert: ") + e.what());
    consoleLine(std::string("[SNMP DB] Exception type: ") + errorTypeName(e));
    return -1;
  }
}

WriteResult acknowledgeAlert(SnmpDatabase& store, std::int64_t historyId, const std::string& userName) {
  return guarded(store, "[SNMP DB] Error acknowledging alert: ", WriteResult::Failed, [&] {
    const int changed = store.db.execute(
        "UPDATE snmp_alert_history SET acknowledged = 1, acknowledged_at = CURRENT_TIMESTAMP, acknowledged_by = ? "
        "WHERE id = ?",
        {userName, historyId});
    return changed > 0 ? WriteResult::Done : WriteResult::NotFound;
  });
}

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

bool clearAlertHistory(SnmpDatabase& store) {
  return guarded(store, "[SNMP DB] Error clearing alert history: ", false, [&] {
    store.db.execute("DELETE FROM snmp_alert_history");
    return true;
  });
}

std::int64_t countActiveAlertsLocked(SnmpDatabase& store) {
  const auto rules = loadEnabledRules(store, "[SNMP DB] Error loading trap filters for dashboard count: ");
  std::int64_t count = 0;
  try {
    auto s = store.db.prepare(
        "SELECT a.name, ah.message FROM snmp_alert_history ah JOIN snmp_alerts a ON ah.alert_id = a.id "
        "JOIN snmp_devices d ON ah.device_id = d.id WHERE ah.acknowledged = 0");
    while (s.step())
      if (!isSuppressedByTrapFilter(cellText(s, 0), cellText(s, 1), rules)) ++count;
  } catch (const std::exception& e) {
    consoleLine(std::string("[SNMP DB] Error counting active alerts for dashboard: ") + e.what());
  }
  return count;
}

std::vector<util::Json> getActiveAlerts(SnmpDatabase& store) {
  std::vector<TrapFilterRule> rules;
  {
    std::lock_guard hold(store.lock);
    rules = loadEnabledRules(store, "[SNMP DB] Error loading trap filters for alert filtering: ");
  }
  std::lock_guard hold(store.lock);
  const auto total = store.db.queryValue("SELECT COUNT(*) FROM snmp_alert_history").value_or("0");
  consoleLine("[SNMP DB] getActiveAlerts: total rows in snmp_alert_history=" + total +
              ", active trap filters=" + std::to_string(rules.size()));
  auto s = store.db.prepare(
      "SELECT ah.id, ah.alert_id, ah.device_id, ah.triggered_at, ah.value, ah.message, a.name, a.severity, "
      "d.name AS device_name, d.ip FROM snmp_alert_history ah JOIN snmp_alerts a ON ah.alert_id = a.id "
      "JOIN snmp_devices d ON ah.device_id = d.id WHERE ah.acknowledged = 0 "
      "ORDER BY ah.triggered_at DESC LIMIT 200");
  std::vector<util::Json> list;
  while (list.size() < 100 && s.step()) {
    const std::string name = cellText(s, 6);
    const std::string message = cellText(s, 5);
    if (isSuppressedByTrapFilter(name, message, rules)) continue;
    util::Json row = util::Json::object();
    row["id"] = s.int64(0);
    row["alert_id"] = s.int64(1);
    row["device_id"] = s.int64(2);
    row["triggered_at"] = cellText(s, 3);
    row["value"] = cellText(s, 4);
    row["message"] = message;
    row["alert_name"] = name;
    row["severity"] = cellText(s, 7);
    row["device_name"] = cellText(s, 8);
    row["device_ip"] = cellText(s, 9);
    list.push_back(std::move(row));
  }
  return list;
}

std::vector<util::Json> getDeviceAlerts(SnmpDatabase& store, std::int64_t deviceId) {
  std::vector<util::Json> list;
  detail::guardedVoid(store, "[SNMP DB] Error getting device alerts: ", [&] {
    auto s = store.db.prepare(
        "SELECT ah.id, ah.triggered_at, ah.value, ah.message, ah.acknowledged, a.name, a.severity "
        "FROM snmp_alert_history ah JOIN snmp_alerts a ON ah.alert_id = a.id WHERE ah.device_id = ? "
        "ORDER BY ah.triggered_at DESC LIMIT 50");
    s.bind(1, deviceId);
    while (s.step()) {
      util::Json row = util::Json::object();
      row["id"] = cellInt(s, 0, 0);
      row["triggered_at"] = cellText(s, 1);
      row["value"] = cellText(s, 2);
      row["message"] = cellText(s, 3);
      row["acknowledged"] = cellInt(s, 4, 0) == 1;
      row["name"] = cellText(s, 5);
      row["severity"] = cellText(s, 6);
      list.push_back(std::move(row));
    }
  });
  return list;
}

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
    while (s.step()) {
      const std::string severity = util::toLower(cellText(s, 0));
      const std::int64_t count = cellInt(s, 1, 0);
      if (severity == "critical") critical = count;
      else if (severity == "warning") warning = count;
      else info += count;
    }
  }
  const std::int64_t active = util::parseInt64(
      store.db.queryValue("SELECT COUNT(*) FROM snmp_alert_history WHERE acknowledged = 0 OR acknowledged IS NULL")
          .value_or("0")).value_or(0);
  result.stats = util::Json{{"critical", critical}, {"warning", warning}, {"info", info}, {"active", active}};
  consoleLine("[SNMP DB] Alert stats: critical=" + std::to_string(critical) + " warning=" + std::to_string(warning) +
              " info=" + std::to_string(info) + " active=" + std::to_string(active));
  std::int64_t offset = 0;
  if (__builtin_sub_overflow(page, 1, &offset) || __builtin_mul_overflow(offset, limit, &offset))
    throw std::overflow_error("alert history page offset out of range");
  auto s = store.db.prepare(
      "SELECT h.id, h.alert_id, h.device_id, h.triggered_at, h.value, h.message, h.acknowledged, "
      "h.acknowledged_at, h.acknowledged_by, d.name AS device_name, a.severity, a.name AS alert_type "
      "FROM snmp_alert_history h LEFT JOIN snmp_devices d ON h.device_id = d.id "
      "LEFT JOIN snmp_alerts a ON h.alert_id = a.id ORDER BY h.triggered_at DESC LIMIT ? OFFSET ?");
  s.bind(1, limit).bind(2, offset);
  while (s.step()) {
    util::Json row = util::Json::object();
    row["id"] = cellInt(s, 0, 0);
    row["alert_id"] = cellInt(s, 1, 0);
    row["device_id"] = cellInt(s, 2, 0);
    row["created_at"] = cellText(s, 3);
    row["value"] = cellText(s, 4);
    row["message"] = cellText(s, 5);
    row["acknowledged"] = cellInt(s, 6, 0) == 1;
    row["acknowledged_at"] = cellText(s, 7);
    row["acknowledged_by"] = cellText(s, 8);
    row["device_name"] = cellText(s, 9);
    row["severity"] = cellText(s, 10);
    row["alert_type"] = cellText(s, 11);
    result.alerts.push_back(std::move(row));
  }
  consoleLine("[SNMP DB] getAlertHistory returning " + std::to_string(result.alerts.size()) + " alerts");
  return result;
}

AlertFilterOptions getAlertFilterOptions(SnmpDatabase& store) {
  AlertFilterOptions options;
  {
    std::lock_guard hold(store.lock);
    const auto collect = [&](const char* sql, std::vector<std::string>& into) {
      auto s = store.db.prepare(sql);
      while (s.step()) {
        std::string value = cellText(s, 0);
        if (!value.empty() && std::find(into.begin(), into.end(), value) == into.end()) into.push_back(std::move(value));
      }
    };
    collect("SELECT DISTINCT COALESCE(a.severity, 'info') AS severity FROM snmp_alert_history h "
            "LEFT JOIN snmp_alerts a ON h.alert_id = a.id WHERE a.severity IS NOT NULL AND a.severity != '' "
            "ORDER BY severity",
            options.severities);
    collect("SELECT DISTINCT a.name AS alert_type FROM snmp_alert_history h LEFT JOIN snmp_alerts a "
            "ON h.alert_id = a.id WHERE a.name IS NOT NULL AND a.name != '' ORDER BY alert_type",
            options.alertTypes);
  }
  consoleLine("[SNMP DB] Filter options: severities=" + quotedList(options.severities) +
              " alertTypes=" + quotedList(options.alertTypes));
  return options;
}

}  // namespace snmp::store
