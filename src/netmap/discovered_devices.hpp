// Discovered end devices (discovered_devices): one record per address text, written by the
// scan import and read back by the enrichment and the discovery routes.
//
// Contract: every operation holds the store's lock from its first statement to its last,
// so the look-up and the write of one upsert are one step. The upsert merges field by field
// inside one UPDATE (an empty text keeps the stored value, a connected id of 0 or less keeps
// the stored link, discovered_via is always replaced); it reads nothing else of the record.
// Failure handling per operation: getDiscoveredDeviceByIp lets util::DbError reach the
// caller; the others drop database errors silently and answer their neutral value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

// {"id", "ip", "mac_address", "hostname", "device_category", "vendor", "discovered_via",
// "connected_to_device_id", "connected_to_port"}; absent when no record has exactly this ip.
std::optional<util::Json> getDiscoveredDeviceByIp(NetMapDatabase& store, const std::string& ip);

// The record's id (kept on update, new on insert); -1 on a database error.
std::int64_t upsertDiscoveredDevice(NetMapDatabase& store, const std::string& ip, const std::string& mac,
                                    const std::string& hostname, const std::string& category,
                                    const std::string& vendor, const std::string& discoveredVia,
                                    std::int64_t connectedToDeviceId, const std::string& connectedToPort);

void deleteDiscoveredDeviceByIp(NetMapDatabase& store, const std::string& ip);
// True only when a record with this id was deleted: a missing id or a database error is false.
bool deleteDiscoveredDevice(NetMapDatabase& store, std::int64_t id);

}  // namespace netmap
