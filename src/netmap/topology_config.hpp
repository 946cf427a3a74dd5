// The topology roles and the saved-layout flag (row 1 of topology_config), and node
// positions (pos_x, pos_y of map_devices).
//
// Roles are map device ids; 0 names no device. The row is seeded when the store opens and
// is never inserted or deleted here; with the row missing the writes change nothing.
// Each operation runs under the store's lock; failure handling is stated per operation.
#pragma once

#include <cstdint>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

// A negative secondary internet or backup core id is stored as 0; the other two as given.
// last_discovery becomes now (UTC). Errors are dropped silently.
void saveTopologyConfig(NetMapDatabase& store, std::int64_t internetDeviceId, std::int64_t coreSwitchId,
                        std::int64_t backupCoreId, std::int64_t secondaryInternetDeviceId);
// {"internet_device_id", "secondary_internet_device_id", "core_switch_id", "backup_core_id"
// (integers, NULL as 0), "last_discovery" (text)}; an empty object without row 1.
// A database error reaches the caller.
util::Json getTopologyConfig(NetMapDatabase& store);

// True when the statement ran; an error prints "[NetMap DB] Error marking/clearing layout
// saved: " and gives false.
bool markLayoutSaved(NetMapDatabase& store);
bool clearLayoutSaved(NetMapDatabase& store);
// True only when layout_saved is exactly 1; an error prints its line and gives false.
bool isLayoutSaved(NetMapDatabase& store);

// True when the statement ran (also when no map device has the id); false on an error.
bool saveDevicePosition(NetMapDatabase& store, std::int64_t deviceId, double x, double y);

}  // namespace netmap
