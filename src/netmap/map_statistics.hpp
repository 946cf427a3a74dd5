// The map's summary counts (MapStatisticsJson): map devices by status and by kind, and the
// number of links.
//
// Keys in order: "total_devices", "online", "offline", "routers", "switches", "firewalls",
// "wireless_aps", "others", "connections". Status and type are the stored texts (text rule,
// ASCII lower-cased); a kind holds when its word occurs anywhere in the type, the first kind
// in that order wins, so "online" + "offline" and the five kinds each add up to the total.
// Both counts are taken under one hold of the store's lock; a database error reaches the
// caller and no partial counts are returned.
#pragma once

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

util::Json getMapStatistics(NetMapDatabase& store);

}  // namespace netmap
