/*
 * Stores a map device's further addresses and resolves addresses and chassis ids to map device
 * ids. Writes and the LLDP clean-up go through the detail::guarded helpers. The readers take
 * store.lock themselves. The chassis map is built from a separate read-only connection to the SNMP
 * store's file, and each inventory row is resolved against map_devices by its address.
 */
#include "netmap/device_ips.hpp"

#include <filesystem>

#include "netmap/store_guard.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
using util::consoleLine;

bool usable(const std::string& ip) { return !ip.empty() && ip != "0.0.0.0"; }

// Blank, tab and both quote characters are trimmed from inventory values before they are used.
constexpr std::string_view kInventoryTrim = " \t\"'";
}  // namespace

void storeDeviceIp(NetMapDatabase& store, std::int64_t deviceId, const std::string& ip, const std::string& source) {
  detail::guardedVoid(store, "[NetMap DB] Error storing device IP: ", [&] {
    store.db.execute(
        "INSERT OR REPLACE INTO device_ips (device_id, ip_address, source, last_updated) "
        "VALUES (?, ?, ?, CURRENT_TIMESTAMP)",
        {deviceId, ip, source});
  });
}

// Each address is written through its own guarded call, not one transaction, so a failing address
// prints its line and the rest are still stored.
void storeDeviceIpList(NetMapDatabase& store, std::int64_t deviceId, const std::vector<std::string>& ips,
                       const std::string& source) {
  for (const auto& ip : ips) {
    if (usable(ip)) storeDeviceIp(store, deviceId, ip, source);
  }
}

std::vector<std::string> getDeviceIps(NetMapDatabase& store, std::int64_t deviceId) {
  std::lock_guard hold(store.lock);
  auto rows = store.db.prepare("SELECT ip_address FROM device_ips WHERE device_id = ?");
  rows.bind(1, deviceId);
  std::vector<std::string> ips;
  while (rows.step()) ips.push_back(util::cellText(rows, 0));
  return ips;
}

IpIndex getDeviceIpIndex(NetMapDatabase& store) {
  std::lock_guard hold(store.lock);
  IpIndex index;
  auto own = store.db.prepare("SELECT id, ip FROM map_devices WHERE switch_id != -1");
  const util::NamedCells o(own);
  while (own.step()) {
    const std::string ip = o.text("ip");
    if (usable(ip)) index[ip] = o.integer("id", 0);
  }
  auto extra = store.db.prepare("SELECT device_id, ip_address FROM device_ips");
  const util::NamedCells x(extra);
  while (extra.step()) {
    const std::string ip = x.text("ip_address");
    if (usable(ip)) index[ip] = x.integer("device_id", 0);
  }
  return index;
}

std::int64_t findDeviceIdByIp(NetMapDatabase& store, const std::string& ip) {
  std::lock_guard hold(store.lock);
  auto own = store.db.prepare("SELECT id FROM map_devices WHERE ip = ? AND switch_id != -1");
  own.bind(1, ip);
  if (own.step()) return util::cellInt(own, 0, 0);
  auto extra = store.db.prepare("SELECT device_id FROM device_ips WHERE ip_address = ?");
  extra.bind(1, ip);
  if (extra.step()) return util::cellInt(extra, 0, 0);
  // -1 means neither table has the address.
  return -1;
}

ChassisMap loadChassisIdMap(NetMapDatabase& store, const std::string& switchesPath) {
  ChassisMap map;
  // Every occurrence of "switches.db" is replaced. Example: "/data/switches.db" becomes
  // "/data/snmp.db"; a path without that name is used unchanged.
  const std::string snmpPath = util::replaceAll(switchesPath, "switches.db", "snmp.db");
  std::error_code ignored;
  // The error_code overload makes an unreadable location count as missing instead of throwing.
  if (!std::filesystem::exists(snmpPath, ignored)) {
    consoleLine("[NetMap DB] SNMP database not found at: " + snmpPath);
    return map;
  }
  try {
    // Read-only: the map never writes the SNMP store's file.
    auto snmp = util::Database::open(snmpPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    auto rows = snmp.prepare(
        "SELECT inv.chassis_id, dev.ip FROM snmp_inventory inv JOIN snmp_devices dev ON inv.device_id = dev.id "
        "WHERE inv.chassis_id IS NOT NULL AND inv.chassis_id != ''");
    while (rows.step()) {
      // Example: a stored chassis id of 'aa:bb-cc' is trimmed and upper-cased to AA:BB-CC; the
      // next entry also adds AABBCC.
      const std::string chassis = util::toUpper(util::trimChars(rows.text(0).value_or(""), kInventoryTrim));
      const std::string ip = util::trimChars(rows.text(1).value_or(""), kInventoryTrim);
      if (chassis.empty() || ip.empty()) continue;
      // The lock is held for one row's look-up only, so other store operations can run between
      // inventory rows.
      std::lock_guard hold(store.lock);
      auto device = store.db.prepare("SELECT id FROM map_devices WHERE ip = ?");
      device.bind(1, ip);
      if (!device.step()) continue;
      const std::int64_t id = util::cellInt(device, 0, 0);
      // Rows whose id reads as 0 or less are not entered.
      if (id < 1) continue;
      map[chassis] = id;
      // A later inventory row with the same chassis id replaces the device id of an earlier one.
      map[util::replaceAll(util::replaceAll(chassis, ":", ""), "-", "")] = id;
      consoleLine("[NetMap DB] Chassis mapping: " + chassis + " -> device " + std::to_string(id) + " (IP: " + ip +
                  ")");
    }
    consoleLine("[NetMap DB] Loaded " + std::to_string(map.size()) + " chassis_id mappings");
  } catch (const std::exception& e) {
    // Mappings gathered before the failure are still returned.
    consoleLine(std::string("[NetMap DB] Error loading chassis mappings: ") + e.what());
  }
  return map;
}

std::int64_t clearLldpConnections(NetMapDatabase& store) {
  return detail::guarded(store, "", std::int64_t{0}, [&] {
    // The count is taken before the delete; after it, the query would always return 0.
    const auto count = store.db.queryOne("SELECT COUNT(*) FROM device_connections WHERE discovered_via = 'lldp'");
    store.db.execute("DELETE FROM device_connections WHERE discovered_via = 'lldp'");
    return count ? count->integer(0) : std::int64_t{0};
  });
}

}  // namespace netmap
