// Capability records and the discovery log.
#include "snmp/store/capabilities.hpp"

#include "snmp/store/store_guard.hpp"
#include "util/json.hpp"

namespace snmp::store {
namespace {
using detail::guardedVoid;

// One upsert keyed on device_id that sets the given columns and updated_at.
void upsertColumns(SnmpDatabase& store, std::string_view errorPrefix, std::int64_t deviceId,
                   const std::vector<std::string>& columns, util::SqlParams values) {
  // Column names are spliced into the SQL text rather than bound, and each caller here passes
  // literal names. The values bind by position after deviceId, so the columns and values lists
  // must have the same length and order.
  guardedVoid(store, errorPrefix, [&] {
    // For {"cpu_oid", "cpu_parse_method"} the loop builds names ", cpu_oid, cpu_parse_method",
    // marks ", ?, ?" and updates "cpu_oid = excluded.cpu_oid, cpu_parse_method =
    // excluded.cpu_parse_method, ". The trailing ", " is closed by the updated_at assignment
    // appended after it.
    std::string names, marks, updates;
    for (const auto& c : columns) {
      names += ", " + c;
      marks += ", ?";
      updates += c + " = excluded." + c + ", ";
    }
    // deviceId goes first because it fills the leading "?" for device_id; the values follow in
    // column order.
    util::SqlParams params = {deviceId};
    params.insert(params.end(), values.begin(), values.end());
    // On a conflict only the listed columns and updated_at change, so other saves' columns in an
    // existing row keep their values. A new row takes the table's defaults for every unlisted
    // column.
    store.db.execute("INSERT INTO snmp_device_capabilities (device_id" + names + ", updated_at) VALUES (?" + marks +
                         ", CURRENT_TIMESTAMP) ON CONFLICT(device_id) DO UPDATE SET " + updates +
                         "updated_at = CURRENT_TIMESTAMP",
                     params);
  });
}
}  // namespace

std::optional<DeviceCapabilities> getDeviceCapabilities(SnmpDatabase& store, std::int64_t deviceId) {
  // On a database error the guard prints the prefix and yields the empty optional given as the
  // fallback.
  return detail::guarded(store, "[SNMP DB] Error getting device capabilities: ", std::optional<DeviceCapabilities>(),
                         [&]() -> std::optional<DeviceCapabilities> {
    auto s = store.db.prepare(
        "SELECT device_id, discovery_status, discovery_started, discovery_completed, discovery_error, cpu_oid, "
        "cpu_parse_method, mem_total_oid, mem_free_oid, mem_used_oid, mem_parse_method, psu_table_oid, "
        "psu_status_oid, fan_table_oid, fan_status_oid, temp_table_oid, temp_value_oid, interface_method, "
        "interface_hc_supported, supported_features FROM snmp_device_capabilities WHERE device_id = ?");
    s.bind(1, deviceId);
    // A device with no record gives the same empty result as an error, so a caller cannot tell the
    // two apart.
    if (!s.step()) return std::nullopt;
    const NamedCells cells(s);
    DeviceCapabilities c;
    c.deviceId = cells.integer("device_id", 0);
    // Each text field is paired with its column here: 18 pairs, plus device_id and
    // interface_hc_supported, make the 20 selected columns. A new column needs an entry both in
    // the SELECT and in this table.
    const std::pair<std::string*, const char*> texts[] = {
        {&c.discoveryStatus, "discovery_status"}, {&c.discoveryStarted, "discovery_started"},
        {&c.discoveryCompleted, "discovery_completed"}, {&c.discoveryError, "discovery_error"},
        {&c.cpuOid, "cpu_oid"}, {&c.cpuParseMethod, "cpu_parse_method"}, {&c.memTotalOid, "mem_total_oid"},
        {&c.memFreeOid, "mem_free_oid"}, {&c.memUsedOid, "mem_used_oid"}, {&c.memParseMethod, "mem_parse_method"},
        {&c.psuTableOid, "psu_table_oid"}, {&c.psuStatusOid, "psu_status_oid"}, {&c.fanTableOid, "fan_table_oid"},
        {&c.fanStatusOid, "fan_status_oid"}, {&c.tempTableOid, "temp_table_oid"}, {&c.tempValueOid, "temp_value_oid"},
        {&c.interfaceMethod, "interface_method"}, {&c.supportedFeatures, "supported_features"}};
    for (const auto& [field, column] : texts) *field = cells.text(column);
    // Only a stored 1 reads as true; 0, NULL or any other number gives false.
    c.interfaceHcSupported = cells.integer("interface_hc_supported", 0) == 1;
    return c;
  });
}

// Only the probe log is removed; the capability record and its status stay.
void clearDiscoveryLog(SnmpDatabase& store, std::int64_t deviceId) {
  guardedVoid(store, "[SNMP DB] Error clearing discovery log: ",
              [&] { store.db.execute("DELETE FROM snmp_discovery_log WHERE device_id = ?", {deviceId}); });
}

void setDiscoveryStatus(SnmpDatabase& store, std::int64_t deviceId, const std::string& status,
                        const std::string& error) {
  guardedVoid(store, "[SNMP DB] Error setting discovery status: ", [&] {
    // The error text is overwritten on every call, so passing an empty error clears a previous
    // one.
    store.db.execute(
        "INSERT INTO snmp_device_capabilities (device_id, discovery_status, discovery_error, updated_at) "
        "VALUES (?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT(device_id) DO UPDATE SET "
        "discovery_status = excluded.discovery_status, discovery_error = excluded.discovery_error, "
        "updated_at = CURRENT_TIMESTAMP",
        {deviceId, status, error});
    // "running" stamps discovery_started, and "complete" or "failed" stamp discovery_completed.
    // Any other status, such as "pending", touches neither stamp, so the earlier stamps remain.
    if (status == "running")
      store.db.execute("UPDATE snmp_device_capabilities SET discovery_started = CURRENT_TIMESTAMP WHERE device_id = ?",
                       {deviceId});
    else if (status == "complete" || status == "failed")
      store.db.execute(
          "UPDATE snmp_device_capabilities SET discovery_completed = CURRENT_TIMESTAMP WHERE device_id = ?",
          {deviceId});
  });
}

void logDiscoveryProbe(SnmpDatabase& store, std::int64_t deviceId, const DiscoveryProbe& p) {
  guardedVoid(store, "[SNMP DB] Error logging discovery probe: ", [&] {
    // success is stored as the integer 1 or 0.
    store.db.execute(
        "INSERT INTO snmp_discovery_log (device_id, metric_type, oid_tried, success, response_value, "
        "error_message, probe_time_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {deviceId, p.metricType, p.oidTried, std::int64_t{p.success ? 1 : 0}, p.responseValue, p.errorMessage,
         p.probeTimeMs});
  });
}

void saveCpuOid(SnmpDatabase& store, std::int64_t deviceId, const std::string& oid, const std::string& parseMethod) {
  upsertColumns(store, "[SNMP DB] Error saving CPU OID: ", deviceId, {"cpu_oid", "cpu_parse_method"},
                {oid, parseMethod});
}

void saveMemoryOids(SnmpDatabase& store, std::int64_t deviceId, const std::string& totalOid,
                    const std::string& freeOid, const std::string& usedOid, const std::string& parseMethod) {
  upsertColumns(store, "[SNMP DB] Error saving memory OIDs: ", deviceId,
                {"mem_total_oid", "mem_free_oid", "mem_used_oid", "mem_parse_method"},
                {totalOid, freeOid, usedOid, parseMethod});
}

void saveInterfaceMethod(SnmpDatabase& store, std::int64_t deviceId, const std::string& method, bool hcSupported) {
  // hcSupported is stored as 1 or 0, which getDeviceCapabilities reads back as true only for 1.
  upsertColumns(store, "[SNMP DB] Error saving interface method: ", deviceId,
                {"interface_method", "interface_hc_supported"}, {method, std::int64_t{hcSupported ? 1 : 0}});
}

void saveSupportedFeatures(SnmpDatabase& store, std::int64_t deviceId, const std::string& featuresJson) {
  upsertColumns(store, "[SNMP DB] Error saving supported features: ", deviceId, {"supported_features"},
                {featuresJson});
}

std::vector<std::int64_t> getDevicesNeedingDiscovery(SnmpDatabase& store) {
  std::vector<std::int64_t> ids;
  // ids lives outside the guard, so an error in the middle of the loop returns the ids read so far
  // rather than an empty list.
  guardedVoid(store, "[SNMP DB] Error getting devices needing discovery: ", [&] {
    // The LEFT JOIN yields c.device_id NULL for devices with no record. A record whose status is
    // "running", "complete" or NULL matches none of the conditions and is skipped.
    auto s = store.db.prepare(
        "SELECT d.id FROM snmp_devices d LEFT JOIN snmp_device_capabilities c ON d.id = c.device_id "
        "WHERE d.snmp_enabled = 1 AND (c.device_id IS NULL OR c.discovery_status = 'pending' "
        "OR c.discovery_status = 'failed')");
    const NamedCells c(s);
    while (s.step()) ids.push_back(c.integer("id", 0));
  });
  return ids;
}

// After both deletes an SNMP-enabled device has no record, so getDevicesNeedingDiscovery lists it
// again.
void resetDeviceCapabilities(SnmpDatabase& store, std::int64_t deviceId) {
  guardedVoid(store, "[SNMP DB] Error resetting capabilities: ", [&] {
    store.db.execute("DELETE FROM snmp_device_capabilities WHERE device_id = ?", {deviceId});
    store.db.execute("DELETE FROM snmp_discovery_log WHERE device_id = ?", {deviceId});
  });
}

std::vector<util::Json> getAllCapabilities(SnmpDatabase& store) {
  std::vector<util::Json> rows;
  guardedVoid(store, "[SNMP DB] Error getting all capabilities: ", [&] {
    // The inner JOIN drops records whose device row no longer exists.
    auto s = store.db.prepare(
        "SELECT c.device_id, d.name, d.ip, d.vendor, c.discovery_status, c.discovery_completed, c.cpu_oid, "
        "c.mem_total_oid, c.psu_table_oid, c.fan_table_oid, c.temp_table_oid, c.supported_features "
        "FROM snmp_device_capabilities c JOIN snmp_devices d ON c.device_id = d.id ORDER BY d.name");
    const NamedCells c(s);
    while (s.step()) {
      util::Json row = util::Json::object();
      row["device_id"] = c.integer("device_id", 0);
      for (const char* key : {"name", "ip", "vendor", "discovery_status", "discovery_completed"}) row[key] = c.text(key);
      // Each has_* flag is true when its OID text is non-empty; memory looks only at
      // mem_total_oid, not at the free or used OIDs.
      row["has_cpu"] = !c.text("cpu_oid").empty();
      row["has_memory"] = !c.text("mem_total_oid").empty();
      row["has_psu"] = !c.text("psu_table_oid").empty();
      row["has_fan"] = !c.text("fan_table_oid").empty();
      row["has_temp"] = !c.text("temp_table_oid").empty();
      row["supported_features"] = c.text("supported_features");
      rows.push_back(std::move(row));
    }
  });
  // As in getDevicesNeedingDiscovery, an error partway through returns the rows built so far.
  return rows;
}

}  // namespace snmp::store
