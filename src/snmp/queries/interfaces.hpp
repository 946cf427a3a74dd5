// Interface count and table (IF-MIB), the chassis row of the entity table (ENTITY-MIB), the
// device's own base MAC address, and the first serial of a Meraki controller's device table.
//
// Contract: the count, the table walk and the entity query return the engine's SnmpResult
// (failures included). The entity query finds the chassis index by a walk of
// entPhysicalClass (first row of class 3, else index 1) and GETs its columns; version 2c
// asks for eight columns (with entPhysicalName), version 3 for seven (without it).
// The MAC cascade takes the first valid MAC of: the LLDP local chassis id when its subtype
// says it is a MAC address, the bridge address, ifPhysAddress of indexes 1, 2, 10001, 10101,
// 10102, then a GETNEXT walk of ifPhysAddress (21 requests at most); a MAC comes only from a
// value of exactly six bytes. The cascade and the Meraki walk never fail: "" means nothing
// found. Walks stop after 1000 requests. Thread-safe; no state.
#pragma once

#include <string>

#include "snmp/queries/target.hpp"

namespace snmp::queries {

SnmpResult queryInterfaceCount(const SnmpTarget& target);
SnmpResult queryInterfaceTable(const SnmpTarget& target);
SnmpResult queryEntityInventory(const SnmpTarget& target);
std::string queryDeviceMac(const SnmpTarget& target, SnmpVendor vendor);
std::string queryMerakiSerial(const SnmpTarget& target);

SnmpResult getInterfaceCount(const std::string& host, const std::string& community, const SnmpOptions& options);
SnmpResult getInterfaceCountV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options);
SnmpResult walkInterfaceTable(const std::string& host, const std::string& community, const SnmpOptions& options);
SnmpResult walkInterfaceTableV3(const std::string& host, const SnmpV3Credentials& credentials,
                                const SnmpOptions& options);
SnmpResult getEntityInventory(const std::string& host, const std::string& community, const SnmpOptions& options);
SnmpResult walkEntityClassV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options);
std::string discoverDeviceMac(const std::string& host, const std::string& community, const SnmpOptions& options,
                              SnmpVendor vendor);
std::string discoverDeviceMacV3(const std::string& host, const SnmpV3Credentials& credentials,
                                const SnmpOptions& options, SnmpVendor vendor);
std::string walkMerakiDevices(const std::string& host, const std::string& community, const SnmpOptions& options);
std::string walkMerakiDevicesV3(const std::string& host, const SnmpV3Credentials& credentials,
                                const SnmpOptions& options);

}  // namespace snmp::queries
