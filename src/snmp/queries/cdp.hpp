// CDP neighbours of a Cisco device: the cdpCacheTable of CISCO-CDP-MIB as NeighborInfo records.
//
// Contract: one walk per collection (1000 requests at most). A failed walk is the only
// failure; a walk without rows is a success with no neighbours. Rows are joined on
// cdpCacheIfIndex.cdpCacheDeviceIndex; columns are matched on whole arcs. A value is shown
// as text when it is printable and as hex pairs when it is not (whatever its length); a
// four-byte address becomes dotted IPv4. A device id loses surrounding blanks and a host
// name its domain; neighbours without a device id are dropped. Records come in the order
// their rows first appeared. Thread-safe; no state.
#pragma once

#include <string>
#include <vector>

#include "snmp/queries/target.hpp"

namespace snmp::queries {

struct CdpNeighborsResult {
  bool success = false;
  std::vector<NeighborInfo> neighbors;
  std::string error;
};

CdpNeighborsResult queryCdpNeighbors(const SnmpTarget& target);
CdpNeighborsResult getCdpNeighbors(const std::string& host, const std::string& community, const SnmpOptions& options);
CdpNeighborsResult getCdpNeighborsV3(const std::string& host, const SnmpV3Credentials& credentials,
                                     const SnmpOptions& options);
std::vector<NeighborInfo> parseCdpCache(const SnmpResult& walk);

}  // namespace snmp::queries
