// The IPv4 addresses of monitored devices (ipAddrTable), stored for the network map.
//
// Contract: neither call writes to the console nor raises for a device that does not answer;
// a device with SNMP switched off is passed over. Runs on the caller's thread.
#pragma once

#include <string>
#include <vector>

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

std::vector<std::string> pollDeviceIpAddresses(SnmpPoller& poller, const util::Json& device);
void pollAllIpAddresses(SnmpPoller& poller);

}  // namespace snmp::monitoring
