// The discovery page's view of discovered end devices: the listing (network gear left out),
// the per-kind counts, and the reclassification that sets network gear apart and drops
// records of devices that are on the map as inventory devices.
//
// Contract: each operation holds the store's lock for its whole run, the per-row updates
// included. Categories exempt from the network-vendor tests: "ap", "camera", "phone" and
// "access_point" (the scan import's name for an access point, treated like "ap" here and
// counted under access_points). Failure handling: the listing and the counts let a database
// error reach the caller (a failed re-marking of one listed row is dropped); the
// reclassification prints "[Reclassify] Error: <message>" and answers the marks made so far.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

// DiscoveredDeviceRow objects (15 keys), newest last_seen first; an empty category lists all.
std::vector<util::Json> getDiscoveredDevices(NetMapDatabase& store, const std::string& category);
// {"total", "phones", "printers", "cameras", "access_points", "servers", "iot", "computers", "other"}.
util::Json getDiscoveredCategoryCounts(NetMapDatabase& store);
// The number of records marked "network_device" in this run.
std::int64_t reclassifyNetworkDevices(NetMapDatabase& store);

}  // namespace netmap
