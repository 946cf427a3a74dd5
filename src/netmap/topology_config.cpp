/*
 * Keeps row 1 of topology_config, which holds the four role ids, last_discovery and the
 * layout_saved flag, and writes node positions into map_devices. Every write is an UPDATE, so it
 * relies on row 1 having been seeded already. The writes and the flag read go through
 * detail::guarded or guardedVoid with a failure value, while getTopologyConfig takes the lock
 * itself and lets a database error escape.
 */
#include "netmap/topology_config.hpp"

#include "netmap/store_guard.hpp"
#include "util/json.hpp"

namespace netmap {

void saveTopologyConfig(NetMapDatabase& store, std::int64_t internetDeviceId, std::int64_t coreSwitchId,
                        std::int64_t backupCoreId, std::int64_t secondaryInternetDeviceId) {
  // A negative secondary or backup id (say -5) is stored as 0, the value that names no device; the
  // primary Internet and core ids are stored unchanged, so -1 stays -1.
  if (secondaryInternetDeviceId < 0) secondaryInternetDeviceId = 0;
  if (backupCoreId < 0) backupCoreId = 0;
  // The empty prefix means a failed UPDATE prints nothing, and the void result gives the caller no
  // sign of it.
  detail::guardedVoid(store, "", [&] {
    store.db.execute(
        "UPDATE topology_config SET internet_device_id = ?, secondary_internet_device_id = ?, core_switch_id = ?, "
        "backup_core_id = ?, last_discovery = CURRENT_TIMESTAMP WHERE id = 1",
        {internetDeviceId, secondaryInternetDeviceId, coreSwitchId, backupCoreId});
  });
}

util::Json getTopologyConfig(NetMapDatabase& store) {
  std::lock_guard hold(store.lock);
  auto row = store.db.prepare(
      "SELECT internet_device_id, secondary_internet_device_id, core_switch_id, backup_core_id, last_discovery "
      "FROM topology_config WHERE id = 1");
  util::Json config = util::Json::object();
  // Without row 1 the caller gets {} rather than zeros, so a reader must check that the keys are
  // present.
  if (!row.step()) return config;
  const util::NamedCells c(row);
  // A NULL column reads as 0, which is the same value that means no device.
  for (const char* key : {"internet_device_id", "secondary_internet_device_id", "core_switch_id", "backup_core_id"})
    config[key] = c.integer(key, 0);
  config["last_discovery"] = c.text("last_discovery");
  return config;
}

bool markLayoutSaved(NetMapDatabase& store) {
  return detail::guarded(store, "[NetMap DB] Error marking layout saved: ", false, [&] {
    store.db.execute("UPDATE topology_config SET layout_saved = 1 WHERE id = 1");
    // Gives true even when row 1 is missing, because an UPDATE that matches no row does not fail.
    return true;
  });
}

bool clearLayoutSaved(NetMapDatabase& store) {
  return detail::guarded(store, "[NetMap DB] Error clearing layout saved: ", false, [&] {
    store.db.execute("UPDATE topology_config SET layout_saved = 0 WHERE id = 1");
    return true;
  });
}

bool isLayoutSaved(NetMapDatabase& store) {
  return detail::guarded(store, "[NetMap DB] Error checking layout saved: ", false, [&] {
    auto row = store.db.prepare("SELECT layout_saved FROM topology_config WHERE id = 1");
    if (!row.step()) return false;
    // Any other stored value, such as 2 or NULL, reads as not saved.
    return util::NamedCells(row).integer("layout_saved", 0) == 1;
  });
}

bool saveDevicePosition(NetMapDatabase& store, std::int64_t deviceId, double x, double y) {
  return detail::guarded(store, "", false, [&] {
    store.db.execute("UPDATE map_devices SET pos_x = ?, pos_y = ?, last_updated = CURRENT_TIMESTAMP WHERE id = ?",
                     {x, y, deviceId});
    return true;
  });
}

}  // namespace netmap
