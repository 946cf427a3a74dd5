// Removing a map device with everything in netmap.db that hangs off it: its links in both
// directions, its LLDP/CDP reports, its further addresses, the pending connections it is
// the source of, and the row itself, in that order.
//
// Contract: the five deletions run in one transaction under the store's lock, so a failure
// leaves the device whole instead of half removed, and no other store operation sees it
// half removed. Rows that only name the device (discovered_devices.connected_to_device_id,
// the topology roles) keep its id. Neither operation throws: errors print their line.
#pragma once

#include <cstdint>
#include <string>

#include "netmap/netmap_database.hpp"

namespace netmap {

// Finds the map device by its inventory id (switch_id) and removes it.
void removeDeviceFromTopology(NetMapDatabase& store, std::int64_t switchId);
// Finds one map device by its exact address and removes it; true when one was removed.
// With several devices on the address, each call removes one.
bool removeDeviceFromTopologyByIp(NetMapDatabase& store, const std::string& ip);

}  // namespace netmap
