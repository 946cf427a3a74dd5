// Filling in the MAC addresses of discovered devices that have an address but no MAC: from
// the ARP tables of the map devices in the four topology roles (read over SNMP with each
// device's settings from the SNMP store), and from host names that carry a MAC.
//
// Contract: every MAC written is "00:1A:2B:3C:4D:5E" (upper case). The ARP tables are always
// read on UDP port 161; a later role's table wins for an address that two tables hold.
// SNMPv3 sources use the user, protocols and passwords of their snmp_devices row. No lock of
// its own and none held during a walk. A database error of the SNMP store reaches the
// caller; every other failure is a console line. Only MACs that reached a record count.
#pragma once

#include <string>
#include <string_view>

#include "netmap/enrichment_tally.hpp"
#include "netmap/netmap_database.hpp"
#include "snmp/engine/records.hpp"

namespace snmp::store {
struct SnmpDatabase;
}

namespace netmap {

// `snmpStore` may be null (SNMP not started): every source is then skipped with a line.
EnrichmentTally enrichMacFromArp(NetMapDatabase& store, snmp::store::SnmpDatabase* snmpStore);
EnrichmentTally enrichMacFromHostnames(NetMapDatabase& store);
// "SEP" + 12 hex digits, "AXIS-"/"AXIS" + 12, else the first run of 12 hex digits (after
// removing "-", "_" and ".") that is not all 0 or all F; "" when none.
std::string extractMacFromHostname(std::string_view hostname);

// The protocol texts of a device's SNMPv3 settings ("SHA", "sha-256", "AES-256", ...).
snmp::SnmpAuthProtocol authProtocolFromText(std::string_view text);
snmp::SnmpPrivProtocol privProtocolFromText(std::string_view text);

}  // namespace netmap
