// LLDP neighbours (LLDP-MIB remote tables) and the neighbour collection of one device:
// LLDP first, then CDP for Cisco devices and for devices of unknown vendor without LLDP
// neighbours, merged into one list.
//
// Contract: every walk carries the target's options and stops after 1000 requests. Only a
// failed lldpRemTable walk makes the LLDP collector fail (with the walk's error); failed
// local-port or management-address walks only leave names or addresses out. Rows are
// joined on their full index (time mark, local port, remote index), management addresses
// included, and columns are matched on whole arcs. A chassis id or port id is shown as a
// MAC only when its subtype column says it is one; other values are text when printable
// and hex pairs otherwise. A neighbour's device id is its system name, else its chassis
// id; neighbours with neither a device id nor a port id are dropped. Records come in the
// order their rows first appeared. The collection keeps the first error (LLDP's before
// CDP's), also in a successful result. Thread-safe; no state.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "snmp/queries/target.hpp"

namespace snmp::queries {

using LocalPortMap = std::map<std::int64_t, std::string>;

struct NeighborsResult {
  bool success = false;
  std::vector<NeighborInfo> neighbors;
  LocalPortMap localPortNames;
  std::string error;
};

LocalPortMap queryLldpLocalPorts(const SnmpTarget& target);
NeighborsResult queryLldpNeighbors(const SnmpTarget& target);
NeighborsResult queryAllNeighbors(const SnmpTarget& target, SnmpVendor vendor);

LocalPortMap getLldpLocalPorts(const std::string& host, const std::string& community, const SnmpOptions& options);
LocalPortMap getLldpLocalPortsV3(const std::string& host, const SnmpV3Credentials& credentials,
                                 const SnmpOptions& options);
NeighborsResult getLldpNeighbors(const std::string& host, const std::string& community, const SnmpOptions& options);
NeighborsResult getLldpNeighborsV3(const std::string& host, const SnmpV3Credentials& credentials,
                                   const SnmpOptions& options);
NeighborsResult getAllNeighbors(const std::string& host, const std::string& community, SnmpVendor vendor,
                                const SnmpOptions& options);
NeighborsResult getAllNeighborsV3(const std::string& host, const SnmpV3Credentials& credentials, SnmpVendor vendor,
                                  const SnmpOptions& options);

// A neighbour as parsed, with the row key ("timeMark.localPort.remoteIndex") it came from.
struct LldpRow {
  std::string key;
  NeighborInfo neighbor;
};
std::vector<LldpRow> parseLldpRemoteTable(const SnmpResult& walk);
// Row key -> dotted IPv4 management address.
std::unordered_map<std::string, std::string> parseLldpManagementAddresses(const SnmpResult& walk);

}  // namespace snmp::queries
