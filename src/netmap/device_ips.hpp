// The further addresses of map devices (device_ips) and what the LLDP link builder reads to
// recognise the far end of a neighbour report: an address index, single-address look-ups,
// a chassis-id map from the SNMP inventory, and the removal of earlier LLDP links.
//
// Contract: an address is usable when it is neither empty nor "0.0.0.0"; the primary
// Internet node (switch_id -1) is never found by address. In the index a device_ips row
// wins over a map device's own address; findDeviceIdByIp asks map_devices first.
// loadChassisIdMap reads snmp.db read-only over a connection of its own, outside the store's
// lock, and enters the lock once per inventory row; every chassis id is entered upper-cased,
// as read and without ':' and '-'.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "netmap/netmap_database.hpp"

namespace netmap {

using IpIndex = std::unordered_map<std::string, std::int64_t>;
using ChassisMap = std::unordered_map<std::string, std::int64_t>;

// A pair stored before gets the new source and time. Errors print a line.
void storeDeviceIp(NetMapDatabase& store, std::int64_t deviceId, const std::string& ip, const std::string& source);
// Skips "" and "0.0.0.0".
void storeDeviceIpList(NetMapDatabase& store, std::int64_t deviceId, const std::vector<std::string>& ips,
                       const std::string& source);
// These three let a database error reach the caller.
std::vector<std::string> getDeviceIps(NetMapDatabase& store, std::int64_t deviceId);
IpIndex getDeviceIpIndex(NetMapDatabase& store);
std::int64_t findDeviceIdByIp(NetMapDatabase& store, const std::string& ip);  // -1 when none
// snmp.db is the given path with "switches.db" replaced; empty (one line) when it is missing.
ChassisMap loadChassisIdMap(NetMapDatabase& store, const std::string& switchesPath);
// The number of LLDP links there were; 0 silently on error (then nothing is deleted).
std::int64_t clearLldpConnections(NetMapDatabase& store);

}  // namespace netmap
