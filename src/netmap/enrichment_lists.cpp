/*
 * Lists the discovered devices still missing a MAC or a vendor and the map devices whose ARP
 * tables feed the MAC search, and writes enrichment results back to discovered_devices. Each
 * public function runs its statements inside detail::guarded or detail::guardedVoid with the
 * store, passing the value to answer in place of a result (an empty list, false or 0). The lists
 * share readRows, which turns statement rows into JSON objects.
 */
#include "netmap/enrichment_lists.hpp"

#include <functional>

#include "netmap/store_guard.hpp"
#include "util/json.hpp"

namespace netmap {
namespace {
// Reads rows into objects until done or a database error; what was read stays the answer.
std::vector<util::Json> readRows(util::Statement& rows,
                                 const std::function<util::Json(const util::NamedCells&)>& build) {
  std::vector<util::Json> out;
  try {
    // Built once before the first step and reused for every row; if building it throws, the answer
    // is an empty list.
    const util::NamedCells c(rows);
    while (rows.step()) out.push_back(build(c));
  } catch (const std::exception&) {
  }
  return out;
}
}  // namespace

std::vector<util::Json> getDevicesNeedingMac(NetMapDatabase& store) {
  // The LEFT JOIN keeps devices whose connected_to_device_id names no map device; for them
  // network_device_ip is read from a NULL column. The NOT LIKE 'MAC:%' filter drops records whose
  // ip field holds a MAC placeholder instead of an address.
  return detail::guarded(store, "", std::vector<util::Json>(), [&] {
    auto rows = store.db.prepare(
        "SELECT d.id, d.ip, d.hostname, d.connected_to_device_id, d.connected_to_port, m.ip AS network_device_ip "
        "FROM discovered_devices d LEFT JOIN map_devices m ON d.connected_to_device_id = m.id "
        "WHERE (d.mac_address IS NULL OR d.mac_address = '') AND d.is_active = 1 AND d.ip NOT LIKE 'MAC:%' "
        "ORDER BY d.id");
    return readRows(rows, [](const util::NamedCells& c) {
      util::Json row = util::Json::object();
      row["id"] = c.integer("id", 0);
      row["ip"] = c.text("ip");
      row["hostname"] = c.text("hostname");
      row["connected_to_device_id"] = c.integer("connected_to_device_id", 0);
      row["connected_to_port"] = c.text("connected_to_port");
      row["network_device_ip"] = c.text("network_device_ip");
      return row;
    });
  });
}

std::vector<util::Json> getArpSourceDevices(NetMapDatabase& store) {
  std::vector<util::Json> sources;
  detail::guardedVoid(store, "", [&] {
    auto roles = store.db.prepare(
        "SELECT internet_device_id, secondary_internet_device_id, core_switch_id, backup_core_id FROM "
        "topology_config WHERE id = 1");
    // Without the topology_config row with id 1, the answer is an empty list.
    if (!roles.step()) return;
    const util::NamedCells r(roles);
    std::vector<std::int64_t> ids;
    for (const char* role : {"internet_device_id", "secondary_internet_device_id", "core_switch_id", "backup_core_id"})
      ids.push_back(r.integer(role, 0));
    for (std::int64_t id : ids) {
      // Role columns read as 0 when unset, and any id of 0 or below is skipped; a device named by
      // two roles is queried and listed twice.
      if (id <= 0) continue;
      auto device = store.db.prepare("SELECT id, ip, name, device_type FROM map_devices WHERE id = ?");
      device.bind(1, id);
      // A role pointing to an id absent from map_devices is skipped, and the other roles are still
      // read.
      if (!device.step()) continue;
      const util::NamedCells c(device);
      util::Json row = util::Json::object();
      row["id"] = c.integer("id", 0);
      for (const char* key : {"ip", "name", "device_type"}) row[key] = c.text(key);
      sources.push_back(std::move(row));
    }
  });
  return sources;
}

std::vector<util::Json> getDevicesNeedingVendor(NetMapDatabase& store) {
  return detail::guarded(store, "", std::vector<util::Json>(), [&] {
    auto rows = store.db.prepare(
        "SELECT id, ip, mac_address, hostname FROM discovered_devices WHERE (vendor IS NULL OR vendor = '' OR "
        "vendor = 'Unknown') AND mac_address IS NOT NULL AND mac_address != '' AND is_active = 1 ORDER BY id");
    return readRows(rows, [](const util::NamedCells& c) {
      util::Json row = util::Json::object();
      row["id"] = c.integer("id", 0);
      for (const char* key : {"ip", "mac_address", "hostname"}) row[key] = c.text(key);
      return row;
    });
  });
}

bool setDiscoveredMac(NetMapDatabase& store, std::int64_t id, const std::string& mac) {
  return detail::guarded(store, "", false, [&] {
    // The answer is whether execute reports any row touched, so an unknown id yields false.
    return store.db.execute("UPDATE discovered_devices SET mac_address = ? WHERE id = ?", {mac, id}) > 0;
  });
}

bool setDiscoveredVendor(NetMapDatabase& store, std::int64_t id, const std::string& vendor) {
  return detail::guarded(store, "", false, [&] {
    return store.db.execute("UPDATE discovered_devices SET vendor = ? WHERE id = ?", {vendor, id}) > 0;
  });
}

std::int64_t resetUnknownVendors(NetMapDatabase& store) {
  // The answer is what the UPDATE changed, so a failed reset never reports devices as reset.
  return detail::guarded(store, "", std::int64_t{0}, [&] {
    // Only the spellings 'Unknown' and 'unknown' are reset, and only on records with a MAC, which
    // are the ones getDevicesNeedingVendor picks up.
    return static_cast<std::int64_t>(
        store.db.execute("UPDATE discovered_devices SET vendor = NULL WHERE (vendor = 'Unknown' OR vendor = "
                         "'unknown') AND mac_address IS NOT NULL AND mac_address != ''"));
  });
}

}  // namespace netmap
