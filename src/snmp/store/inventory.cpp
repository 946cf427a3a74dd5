// Inventory upsert (COALESCE(NULLIF(?, ''), column) keeps what an earlier poll learned),
// the due-for-inventory list and the forwarding-table writes.
#include "snmp/store/inventory.hpp"

#include "core/secret_cipher.hpp"
#include "snmp/store/store_guard.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace snmp::store {
namespace {
using detail::guardedVoid;
}

// Looks up the device's row first and then updates or inserts, with both steps inside one guarded
// call, so a failure in either statement prints the prefix.
void upsertInventory(SnmpDatabase& store, std::int64_t deviceId, const InventoryRecord& r) {
  guardedVoid(store, "[SNMP DB] Error updating inventory: ", [&] {
    // The nine texts follow the placeholder order of both statements; the update appends deviceId
    // for its WHERE clause, and the insert puts it first.
    const util::SqlParams texts = {r.manufacturer,    r.model,     r.serialNumber,
                                   r.hardwareRevision, r.firmwareVersion, r.softwareVersion,
                                   r.osVersion,       r.chassisId, r.description};
    if (store.db.queryOne("SELECT id FROM snmp_inventory WHERE device_id = ?", {deviceId})) {
      util::SqlParams params = texts;
      params.emplace_back(deviceId);
      // NULLIF turns an empty text into NULL and COALESCE then keeps the stored value, so a poll
      // that returns an empty model leaves the earlier model in place. asset_tag is not written
      // here.
      store.db.execute(
          "UPDATE snmp_inventory SET manufacturer = COALESCE(NULLIF(?, ''), manufacturer), "
          "model = COALESCE(NULLIF(?, ''), model), serial_number = COALESCE(NULLIF(?, ''), serial_number), "
          "hardware_revision = COALESCE(NULLIF(?, ''), hardware_revision), "
          "firmware_version = COALESCE(NULLIF(?, ''), firmware_version), "
          "software_version = COALESCE(NULLIF(?, ''), software_version), "
          "os_version = COALESCE(NULLIF(?, ''), os_version), chassis_id = COALESCE(NULLIF(?, ''), chassis_id), "
          "description = COALESCE(NULLIF(?, ''), description), last_updated = CURRENT_TIMESTAMP "
          "WHERE device_id = ?",
          params);
    } else {
      util::SqlParams params = {deviceId};
      params.insert(params.end(), texts.begin(), texts.end());
      // The first write stores every text as given, empty ones included, and this statement does
      // not set last_updated.
      store.db.execute(
          "INSERT INTO snmp_inventory (device_id, manufacturer, model, serial_number, hardware_revision, "
          "firmware_version, software_version, os_version, chassis_id, description) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          params);
    }
  });
}

std::vector<util::Json> getDevicesNeedingInventory(SnmpDatabase& store, std::int64_t hours) {
  // Holds the lock directly with no guard, so a database error reaches the caller.
  std::lock_guard hold(store.lock);
  auto s = store.db.prepare(
      "SELECT d.id, d.name, d.ip, d.snmp_enabled, d.snmp_version, d.snmp_community, d.snmp_port, d.vendor, "
      "d.v3_user, d.v3_auth_protocol, d.v3_auth_password, d.v3_priv_protocol, d.v3_priv_password, "
      "d.v3_security_level, i.last_updated AS last_inventory "
      "FROM snmp_devices d LEFT JOIN snmp_inventory i ON d.id = i.device_id "
      "WHERE d.snmp_enabled = 1 AND (d.snmp_version IS NULL OR d.snmp_version != 'none') "
      "AND (i.last_updated IS NULL OR datetime(i.last_updated) < datetime('now', '-' || ? || ' hours')) "
      "ORDER BY COALESCE(i.last_updated, '1970-01-01') ASC");
  // hours is joined into the modifier inside the SQL and is not clamped the way hoursModifier
  // clamps it; 24 becomes '-24 hours'. A NULL snmp_version counts as eligible, and the COALESCE
  // ordering puts devices with no inventory row first.
  s.bind(1, hours);
  const NamedCells c(s);
  std::vector<util::Json> list;
  while (s.step()) {
    util::Json row = util::Json::object();
    row["id"] = c.integer("id", 0);
    row["name"] = c.text("name");
    row["ip"] = c.text("ip");
    row["snmp_enabled"] = c.integer("snmp_enabled", 0) == 1;
    row["snmp_version"] = c.text("snmp_version");
    // The stored community and both v3 passwords pass through core::decryptPassword before they
    // are returned.
    row["snmp_community"] = core::decryptPassword(c.text("snmp_community"));
    row["snmp_port"] = c.integer("snmp_port", 0);
    for (const char* key : {"vendor", "v3_user", "v3_auth_protocol"}) row[key] = c.text(key);
    row["v3_auth_password"] = core::decryptPassword(c.text("v3_auth_password"));
    row["v3_priv_protocol"] = c.text("v3_priv_protocol");
    row["v3_priv_password"] = core::decryptPassword(c.text("v3_priv_password"));
    row["v3_security_level"] = c.text("v3_security_level");
    row["last_inventory"] = c.text("last_inventory");
    list.push_back(std::move(row));
  }
  // Logged after the loop, so the count equals the number of rows returned.
  util::consoleLine("[SNMP DB] Found " + std::to_string(list.size()) + " devices needing inventory poll (older than " +
                    std::to_string(hours) + " hours)");
  return list;
}

void clearMacTable(SnmpDatabase& store, std::int64_t deviceId) {
  // Removes every forwarding row of the device in one statement.
  guardedVoid(store, "[SNMP DB] Error clearing MAC table: ",
              [&] { store.db.execute("DELETE FROM snmp_mac_table WHERE device_id = ?", {deviceId}); });
}

void saveMacTableEntry(SnmpDatabase& store, std::int64_t deviceId, const MacTableEntry& e) {
  guardedVoid(store, "[SNMP DB] Error saving MAC table entry: ", [&] {
    // The MAC is upper-cased before both the lookup and the write, so "aa:bb" and "AA:BB" address
    // the same row.
    const std::string mac = util::toUpper(e.macAddress);
    // On a match, the existing row keeps its id and has every field replaced, with a fresh
    // last_updated.
    if (!store.db.query("SELECT id FROM snmp_mac_table WHERE device_id = ? AND mac_address = ?", {deviceId, mac})
             .empty()) {
      store.db.execute(
          "UPDATE snmp_mac_table SET if_index = ?, if_name = ?, bridge_port = ?, vlan = ?, status = ?, "
          "last_updated = CURRENT_TIMESTAMP WHERE device_id = ? AND mac_address = ?",
          {e.ifIndex, e.ifName, e.bridgePort, e.vlan, e.status, deviceId, mac});
    } else {
      store.db.execute(
          "INSERT INTO snmp_mac_table (device_id, mac_address, if_index, if_name, bridge_port, vlan, status) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {deviceId, mac, e.ifIndex, e.ifName, e.bridgePort, e.vlan, e.status});
    }
  });
}

}  // namespace snmp::store
