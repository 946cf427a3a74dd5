// LLDP/CDP neighbours of monitored devices, stored as the network map's neighbour rows.
//
// Contract: pollDeviceNeighbors polls one device and returns how many neighbour reports its
// query gave (0 when SNMP is off for it or the query failed); pollAllDevicesNeighbors polls every
// online device in turn and reports progress through `progress` when it is set. Neither writes
// to the console; their trace goes to the discovery debug log. Runs on the caller's thread.
//
// A device's rows (those of the map device with the same address) are replaced only after a
// successful query: a query that fails or times out leaves the stored rows as they were.
// The replacement (clearing and refilling) runs under one hold of the map store's lock in one
// transaction, so readers and a second poll of the same device never see it half done.
// Reports on the reserved VLANs 1002-1005 are counted but not stored. Requests wait 5000 ms,
// one attempt; one snapshot of the poller-wide settings serves the whole poll. Errors (a row
// without a required key, a database error of a look-up) reach the caller of
// pollDeviceNeighbors; pollAllDevicesNeighbors traces them and goes on with the next device.
// The v2c community is never written to the trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

inline constexpr std::int64_t kNeighbourTimeoutMs = 5000;

std::int64_t pollDeviceNeighbors(SnmpPoller& poller, const util::Json& device);
std::int64_t pollDeviceNeighbors(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& device,
                                 std::int64_t timeoutMs = kNeighbourTimeoutMs);

// Receives (percent, message) for each device polled; empty means nobody listens.
using NeighbourProgress = std::function<void(std::int64_t, const std::string&)>;
void pollAllDevicesNeighbors(SnmpPoller& poller, const std::string& taskId, const NeighbourProgress& progress);

}  // namespace snmp::monitoring
