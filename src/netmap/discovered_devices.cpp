/*
 * Keeps discovered_devices records keyed by their address text, with a read by ip, an upsert, and
 * deletes by ip or by id. The read takes the store's lock itself and turns the matching row into a
 * JSON object. The writes run their statements inside detail::guarded or guardedVoid with a
 * fallback answer (-1, false or nothing). The upsert first looks the ip up, then either merges
 * into that record with one UPDATE or inserts a new one, both within the same guarded call.
 */
#include "netmap/discovered_devices.hpp"

#include "netmap/store_guard.hpp"
#include "util/json.hpp"

namespace netmap {

std::optional<util::Json> getDiscoveredDeviceByIp(NetMapDatabase& store, const std::string& ip) {
  std::lock_guard hold(store.lock);
  auto row = store.db.prepare(
      "SELECT id, ip, mac_address, hostname, device_category, vendor, discovered_via, connected_to_device_id, "
      "connected_to_port FROM discovered_devices WHERE ip = ?");
  row.bind(1, ip);
  // No matching row gives an empty optional; only the first row stepped is read.
  if (!row.step()) return std::nullopt;
  const util::NamedCells c(row);
  util::Json record = util::Json::object();
  record["id"] = c.integer("id", 0);
  for (const char* key : {"ip", "mac_address", "hostname", "device_category", "vendor", "discovered_via"})
    record[key] = c.text(key);
  record["connected_to_device_id"] = c.integer("connected_to_device_id", 0);
  record["connected_to_port"] = c.text("connected_to_port");
  return record;
}

std::int64_t upsertDiscoveredDevice(NetMapDatabase& store, const std::string& ip, const std::string& mac,
                                    const std::string& hostname, const std::string& category,
                                    const std::string& vendor, const std::string& discoveredVia,
                                    std::int64_t connectedToDeviceId, const std::string& connectedToPort) {
  return detail::guarded(store, "", std::int64_t{-1}, [&]() -> std::int64_t {
    auto existing = store.db.prepare("SELECT id FROM discovered_devices WHERE ip = ?");
    existing.bind(1, ip);
    if (existing.step()) {
      const std::int64_t id = util::NamedCells(existing).integer("id", 0);
      // connectedToDeviceId is bound twice, once for the CASE test and once for its value: 12 sets
      // the link to 12, while 0 or -3 keep the old one. last_seen is refreshed and is_active set
      // back to 1. The WHERE matches by ip, so every record with this text is changed, though only
      // the first one's id is answered.
      store.db.execute(
          "UPDATE discovered_devices SET mac_address = COALESCE(NULLIF(?, ''), mac_address), "
          "hostname = COALESCE(NULLIF(?, ''), hostname), "
          "device_category = COALESCE(NULLIF(?, ''), device_category), "
          "vendor = COALESCE(NULLIF(?, ''), vendor), discovered_via = ?, "
          "connected_to_device_id = CASE WHEN ? > 0 THEN ? ELSE connected_to_device_id END, "
          "connected_to_port = COALESCE(NULLIF(?, ''), connected_to_port), last_seen = CURRENT_TIMESTAMP, "
          "is_active = 1 WHERE ip = ?",
          {mac, hostname, category, vendor, discoveredVia, connectedToDeviceId, connectedToDeviceId,
           connectedToPort, ip});
      return id;
    }
    // NULLIF(?, 0) stores no link for an id of 0; any other value, negative ones included, is
    // stored as given.
    store.db.execute(
        "INSERT INTO discovered_devices (ip, mac_address, hostname, device_category, vendor, discovered_via, "
        "connected_to_device_id, connected_to_port) VALUES (?, ?, ?, ?, ?, ?, NULLIF(?, 0), ?)",
        {ip, mac, hostname, category, vendor, discoveredVia, connectedToDeviceId, connectedToPort});
    return store.db.lastInsertRowid();
  });
}

void deleteDiscoveredDeviceByIp(NetMapDatabase& store, const std::string& ip) {
  detail::guardedVoid(store, "", [&] { store.db.execute("DELETE FROM discovered_devices WHERE ip = ?", {ip}); });
}

// execute answers the number of rows the DELETE changed, so an id with no record gives 0 and thus
// false.
bool deleteDiscoveredDevice(NetMapDatabase& store, std::int64_t id) {
  // A route reports this answer to the user: deleting a record that is not there is no success.
  return detail::guarded(store, "", false,
                         [&] { return store.db.execute("DELETE FROM discovered_devices WHERE id = ?", {id}) > 0; });
}

}  // namespace netmap
