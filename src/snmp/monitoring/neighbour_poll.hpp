// LLDP/CDP neighbours of monitored devices, stored as the network map's neighbour rows.
//
// Contract: pollDeviceNeighbors polls one device and returns how many neighbour reports its
// query gave (0 when SNMP is off for it or the query failed); pollAllDevicesNeighbors polls every
// online device in turn and reports progress through `progress` when it is set. Neither writes
// to the console; their trace goes to the discovery debug log. Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

std::int64_t pollDeviceNeighbors(SnmpPoller& poller, const util::Json& device);

// Receives (percent, message) for each device polled; empty means nobody listens.
using NeighbourProgress = std::function<void(std::int64_t, const std::string&)>;
void pollAllDevicesNeighbors(SnmpPoller& poller, const std::string& taskId, const NeighbourProgress& progress);

}  // namespace snmp::monitoring
