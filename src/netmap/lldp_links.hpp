// Turns the stored LLDP/CDP neighbour reports into the map's links (device_connections rows
// with discovered_via "lldp"), at most one per pair of map devices, and learns further
// addresses of map devices from the reports (device_ips, source "cdp_lldp").
//
// Contract: every build starts from nothing. The new links are worked out first, from the
// reports, the address index, the chassis ids of the SNMP inventory and the links of other
// origins as they stand; then the old LLDP links are deleted and the new ones added in one
// transaction, so readers see either the old link set or the new one and a failed build
// leaves the old links in place. A link runs from the device first in name order among
// those whose reports resolve to the other, with the interfaces that device reported
// (abbreviated). A report resolves by its address (the index, then the store) or by the
// chassis map (its remote id, then its remote name, as given and without ':', '-', ' ').
// A link of another origin with the same ends and interfaces counts as built; one standing
// the other way round leaves the pair open for a later report.
//
// Runs on the caller's thread, takes the store's lock only inside each store operation and
// for the swap. Progress goes to the console as "[LLDP]" lines. A database error of a store
// read ends the build and reaches the caller. Without a store it does nothing.
#pragma once

#include <string>
#include <string_view>

namespace netmap {

void buildConnectionsFromLldp();
// Lower-cased and trimmed, without the domain: "Core-SW1.corp.example" -> "core-sw1"; a
// text whose first dot is followed by digits and dots only (an address) stays whole.
std::string shortHostname(std::string_view name);
// "GigabitEthernet1/0/24" -> "Gi1/0/24", and likewise Te, Fa, Fi, Eth.
std::string abbreviateInterface(std::string_view name);

}  // namespace netmap
