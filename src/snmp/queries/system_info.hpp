// The system group of a device: one GET of sysDescr, sysObjectID, sysUpTime, sysContact,
// sysName and sysLocation (.0 of each, in that order).
//
// Contract: the GET's SnmpResult comes back unchanged (failures included); callers pick
// values by OID text. Thread-safe; no state.
#pragma once

#include <string>

#include "snmp/queries/target.hpp"

namespace snmp::queries {

SnmpResult querySystemInfo(const SnmpTarget& target);
SnmpResult getSystemInfo(const std::string& host, const std::string& community, const SnmpOptions& options);
SnmpResult getSystemInfoV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options);

}  // namespace snmp::queries
