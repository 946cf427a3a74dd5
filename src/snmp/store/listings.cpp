// Forwarding table and inventory listings.
#include "snmp/store/listings.hpp"

#include <filesystem>
#include <map>

#include "snmp/store/store_guard.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace snmp::store {
namespace {
using util::Json;

// Holds one discovered_devices row from netmap.db, with device_category stored as category.
struct DiscoveredDevice {
  std::int64_t id = 0;
  std::string hostname, ip, vendor, category;
};

// Discovered devices by upper-case MAC address, from netmap.db beside snmp.db.
std::map<std::string, std::vector<DiscoveredDevice>> discoveredByMac(const std::string& snmpDbPath) {
  std::map<std::string, std::vector<DiscoveredDevice>> byMac;
  // netmap.db is looked for in the same directory as the store's own database path.
  const auto netmap = std::filesystem::path(snmpDbPath).parent_path() / "netmap.db";
  std::error_code ec;
  // exists with an error_code reports false instead of throwing, so a missing or unreadable path
  // means no matches.
  if (!std::filesystem::exists(netmap, ec)) return byMac;
  // Opened read-only. Errors from opening or preparing are not caught here and reach
  // getMacTableWithDevices.
  auto db = util::Database::open(netmap.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  db.setBusyTimeout(2000);
  // A database without the discovered_devices table also gives an empty map.
  if (!db.tableExists("discovered_devices")) return byMac;
  auto s = db.prepare(
      "SELECT id, hostname, ip, vendor, device_category, mac_address FROM discovered_devices "
      "WHERE mac_address IS NOT NULL AND mac_address != '' ORDER BY id");
  const NamedCells c(s);
  while (s.step()) {
    // Keys are upper-cased. Several devices can share one MAC, and ORDER BY id keeps each list in
    // id order.
    byMac[util::toUpper(c.text("mac_address"))].push_back(
        {c.integer("id", 0), c.text("hostname"), c.text("ip"), c.text("vendor"), c.text("device_category")});
  }
  return byMac;
}
}  // namespace

std::vector<Json> getMacTableWithDevices(SnmpDatabase& store, std::int64_t deviceId) {
  std::vector<Json> entries;
  // Forwarding rows are read first inside the guard; if an error occurs, the prefix is printed and
  // any rows already read are kept.
  detail::guardedVoid(store, "[SNMP DB] Error getting MAC table with devices: ", [&] {
    auto s = store.db.prepare(
        "SELECT mac_address, if_index, if_name, bridge_port, vlan, status, last_updated FROM snmp_mac_table "
        "WHERE device_id = ? ORDER BY if_index, mac_address");
    s.bind(1, deviceId);
    const NamedCells c(s);
    while (s.step()) {
      Json row = Json::object();
      row["mac_address"] = c.text("mac_address");
      row["if_index"] = c.integer("if_index", 0);
      row["if_name"] = c.text("if_name");
      for (const char* key : {"bridge_port", "vlan", "status"}) row[key] = c.integer(key, 0);
      row["last_updated"] = c.text("last_updated");
      entries.push_back(std::move(row));
    }
  });
  // With no forwarding rows, netmap.db is never opened.
  if (entries.empty()) return entries;

  std::map<std::string, std::vector<DiscoveredDevice>> byMac;
  // The lookup runs outside the guarded block; if it throws, the message is printed and every
  // entry goes out with empty device fields.
  try {
    byMac = discoveredByMac(store.path);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[SNMP DB] Error getting MAC table with devices: ") + e.what());
  }
  std::vector<Json> result;
  for (auto& entry : entries) {
    // The stored MAC is upper-cased again so it matches the map keys however it was written.
    auto it = byMac.find(util::toUpper(entry["mac_address"].get<std::string>()));
    // Unmatched entries still appear once, with empty strings and a null discovered_device_id.
    if (it == byMac.end()) {
      entry["hostname"] = "";
      entry["ip_address"] = "";
      entry["vendor"] = "";
      entry["device_type"] = "";
      entry["discovered_device_id"] = nullptr;
      result.push_back(std::move(entry));
      continue;
    }
    // A MAC that matches several discovered devices gives one copy of the entry per device; two
    // devices give two rows.
    for (const auto& device : it->second) {
      Json row = entry;
      row["hostname"] = device.hostname;
      row["ip_address"] = device.ip;
      row["vendor"] = device.vendor;
      row["device_type"] = device.category;
      row["discovered_device_id"] = device.id;
      result.push_back(std::move(row));
    }
  }
  return result;
}

std::vector<Json> getInventoryList(SnmpDatabase& store) {
  // Holds the lock directly with no guard, so errors reach the caller. The LEFT JOIN lists every
  // device, SNMP-enabled or not, and devices without an inventory row have their inventory columns
  // read from NULLs.
  std::lock_guard hold(store.lock);
  auto s = store.db.prepare(
      "SELECT d.id AS device_id, d.name AS device_name, d.ip, d.vendor, d.sys_descr, d.switch_id, "
      "i.chassis_id AS device_mac, i.manufacturer, i.model, i.serial_number, i.hardware_revision, "
      "i.firmware_version, i.software_version, i.os_version, i.last_updated "
      "FROM snmp_devices d LEFT JOIN snmp_inventory i ON i.device_id = d.id ORDER BY d.name");
  const NamedCells c(s);
  std::vector<Json> rows;
  while (s.step()) {
    Json row = Json::object();
    row["device_id"] = c.integer("device_id", 0);
    for (const char* key : {"device_name", "ip", "vendor", "sys_descr"}) row[key] = c.text(key);
    row["switch_id"] = c.integer("switch_id", 0);
    // chassis_id is returned under the key device_mac.
    for (const char* key : {"device_mac", "manufacturer", "model", "serial_number", "hardware_revision",
                            "firmware_version", "software_version", "os_version", "last_updated"})
      row[key] = c.text(key);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<Json> getDeviceInventory(SnmpDatabase& store, std::int64_t deviceId) {
  std::lock_guard hold(store.lock);
  auto s = store.db.prepare(
      "SELECT i.id, i.device_id, i.manufacturer, i.model, i.serial_number, i.hardware_revision, "
      "i.firmware_version, i.software_version, i.os_version, i.chassis_id, i.asset_tag, i.description, "
      "i.last_updated, d.name AS device_name, d.ip AS device_ip, d.vendor "
      "FROM snmp_inventory i JOIN snmp_devices d ON i.device_id = d.id WHERE i.device_id = ?");
  s.bind(1, deviceId);
  // The inner join returns no row when the device has no inventory record or the device row is
  // missing, which gives nullopt; only the first row is read.
  if (!s.step()) return std::nullopt;
  const NamedCells c(s);
  Json row = Json::object();
  for (const char* key : {"id", "device_id"}) row[key] = c.integer(key, 0);
  for (const char* key : {"manufacturer", "model", "serial_number", "hardware_revision", "firmware_version",
                          "software_version", "os_version", "chassis_id", "asset_tag", "description", "last_updated",
                          "device_name", "device_ip", "vendor"})
    row[key] = c.text(key);
  return row;
}

}  // namespace snmp::store
