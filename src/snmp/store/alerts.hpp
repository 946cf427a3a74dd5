// Alerts: the rules document, alert definitions (one per device and alert name) and their
// occurrences, and the queries of the alert pages.
//
// Contract: an alert is raised in two calls by its caller, hasRecentAlert (the cooldown)
// and, when that is false, createAlert. An occurrence is active while acknowledged = 0;
// an acknowledgement records the user who made it. Every operation holds the store's lock
// but countActiveAlertsLocked, which runs inside a caller's hold. getAlertConfig,
// getActiveAlerts, getAlertHistory and getAlertFilterOptions let a database error reach
// their caller; the others print their line and give the neutral value. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/store/device_sync.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::store {

std::optional<util::Json> getAlertConfig(SnmpDatabase& store);
bool saveAlertConfig(SnmpDatabase& store, const util::Json& document);
bool hasRecentAlert(SnmpDatabase& store, std::int64_t deviceId, const std::string& alertName,
                    std::int64_t cooldownMinutes);
// The definition's id (found or created), or -1.
std::int64_t createAlert(SnmpDatabase& store, std::int64_t deviceId, const std::string& alertName,
                         const std::string& severity, const std::string& message, const std::string& value);
// NotFound when no history row has the id (nothing is written).
WriteResult acknowledgeAlert(SnmpDatabase& store, std::int64_t historyId, const std::string& userName);
std::int64_t acknowledgeAllAlerts(SnmpDatabase& store, const std::string& userName);
bool clearAlertHistory(SnmpDatabase& store);
// Active alerts of existing devices that no enabled trap filter hides. The caller holds
// store.lock.
std::int64_t countActiveAlertsLocked(SnmpDatabase& store);

// Newest first: at most 100 of the 200 newest active alerts, those hidden by an enabled
// trap filter left out (active form, 10 keys).
std::vector<util::Json> getActiveAlerts(SnmpDatabase& store);
// The 50 newest occurrences of a device, acknowledged ones included (device form, 7 keys).
std::vector<util::Json> getDeviceAlerts(SnmpDatabase& store, std::int64_t deviceId);

struct AlertHistoryPage {
  std::vector<util::Json> alerts;
  std::int64_t total = 0;
  util::Json stats;  // critical, warning, info, active
};
AlertHistoryPage getAlertHistory(SnmpDatabase& store, std::int64_t page, std::int64_t limit);

struct AlertFilterOptions {
  std::vector<std::string> severities;
  std::vector<std::string> alertTypes;
};
AlertFilterOptions getAlertFilterOptions(SnmpDatabase& store);

}  // namespace snmp::store
