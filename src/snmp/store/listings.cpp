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

struct DiscoveredDevice {
  std::int64_t id = 0;
  std::string hostname, ip, vendor, category;
};

// Discovered devices by upper-case MAC address, from netmap.db beside snmp.db.
std::map<std::string, std::vector<DiscoveredDevice>> discoveredByMac(const std::string& snmpDbPath) {
  std::map<std::string, std::vector<DiscoveredDevice>> byMac;
  const auto netmap = std::filesystem::path(snmpDbPath).parent_path() / "netmap.db";
  std::error_code ec;
  if (!std::filesystem::exists(netmap, ec)) return byMac;
  auto db = util::Database::open(netmap.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  db.setBusyTimeout(2000);
  if (!db.tableExists("discovered_devices")) return byMac;
  auto s = db.prepare(
      "SELECT id, hostname, ip, vendor, device_category, mac_address FROM discovered_devices "
      "WHERE mac_address IS NOT NULL AND mac_address != '' ORDER BY id");
  while (s.step()) {
    byMac[util::toUpper(cellText(s, 5))].push_back(
        {cellInt(s, 0, 0), cellText(s, 1), cellText(s, 2), cellText(s, 3), cellText(s, 4)});
  }
  return byMac;
}
}  // namespace

std::vector<Json> getMacTableWithDevices(SnmpDatabase& store, std::int64_t deviceId) {
  std::vector<Json> entries;
  detail::guardedVoid(store, "[SNMP DB] Error getting MAC table with devices: ", [&] {
    auto s = store.db.prepare(
        "SELECT mac_address, if_index, if_name, bridge_port, vlan, status, last_updated FROM snmp_mac_table "
        "WHERE device_id = ? ORDER BY if_index, mac_address");
    s.bind(1, deviceId);
    while (s.step()) {
      Json row = Json::object();
      row["mac_address"] = cellText(s, 0);
      row["if_index"] = cellInt(s, 1, 0);
      row["if_name"] = cellText(s, 2);
      row["bridge_port"] = cellInt(s, 3, 0);
      row["vlan"] = cellInt(s, 4, 0);
      row["status"] = cellInt(s, 5, 0);
      row["last_updated"] = cellText(s, 6);
      entries.push_back(std::move(row));
    }
  });
  if (entries.empty()) return entries;

  std::map<std::string, std::vector<DiscoveredDevice>> byMac;
  try {
    byMac = discoveredByMac(store.path);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[SNMP DB] Error getting MAC table with devices: ") + e.what());
  }
  std::vector<Json> result;
  for (auto& entry : entries) {
    auto it = byMac.find(util::toUpper(entry["mac_address"].get<std::string>()));
    if (it == byMac.end()) {
      entry["hostname"] = "";
      entry["ip_address"] = "";
      entry["vendor"] = "";
      entry["device_type"] = "";
      entry["discovered_device_id"] = nullptr;
      result.push_back(std::move(entry));
      continue;
    }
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
  std::lock_guard hold(store.lock);
  auto s = store.db.prepare(
      "SELECT d.id, d.name, d.ip, d.vendor, d.sys_descr, d.switch_id, i.chassis_id, i.manufacturer, i.model, "
      "i.serial_number, i.hardware_revision, i.firmware_version, i.software_version, i.os_version, i.last_updated "
      "FROM snmp_devices d LEFT JOIN snmp_inventory i ON i.device_id = d.id ORDER BY d.name");
  static constexpr const char* kKeys[] = {"device_id",       "device_name",      "ip",
                                          "vendor",          "sys_descr",        "switch_id",
                                          "device_mac",      "manufacturer",     "model",
                                          "serial_number",   "hardware_revision", "firmware_version",
                                          "software_version", "os_version",       "last_updated"};
  std::vector<Json> rows;
  while (s.step()) {
    Json row = Json::object();
    for (int i = 0; i < 15; ++i) {
      if (i == 0 || i == 5) row[kKeys[i]] = cellInt(s, i, 0);
      else row[kKeys[i]] = cellText(s, i);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<Json> getDeviceInventory(SnmpDatabase& store, std::int64_t deviceId) {
  std::lock_guard hold(store.lock);
  auto s = store.db.prepare(
      "SELECT i.id, i.device_id, i.manufacturer, i.model, i.serial_number, i.hardware_revision, "
      "i.firmware_version, i.software_version, i.os_version, i.chassis_id, i.asset_tag, i.description, "
      "i.last_updated, d.name, d.ip, d.vendor FROM snmp_inventory i JOIN snmp_devices d ON i.device_id = d.id "
      "WHERE i.device_id = ?");
  s.bind(1, deviceId);
  if (!s.step()) return std::nullopt;
  static constexpr const char* kKeys[] = {"id",          "device_id",         "manufacturer",     "model",
                                          "serial_number", "hardware_revision", "firmware_version", "software_version",
                                          "os_version",  "chassis_id",        "asset_tag",        "description",
                                          "last_updated", "device_name",       "device_ip",        "vendor"};
  Json row = Json::object();
  for (int i = 0; i < 16; ++i) {
    if (i < 2) row[kKeys[i]] = cellInt(s, i, 0);
    else row[kKeys[i]] = cellText(s, i);
  }
  return row;
}

}  // namespace snmp::store
