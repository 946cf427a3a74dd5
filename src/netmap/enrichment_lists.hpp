// The store's side of the enrichment: who still lacks a MAC or a vendor, which map devices'
// ARP tables to read (the four topology roles), and the writes of the results.
//
// Contract: every operation holds the store's lock from its first statement to its last and
// prints nothing. Database errors are dropped: a list answers the rows read before the
// error, a write answers false. The writes report whether they changed a record, so the
// enrichment never counts a MAC or vendor that did not reach the table.
#pragma once

#include <cstdint>
#include <vector>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

// Active records without a MAC whose ip is an address (not "MAC:..."), by id:
// {"id", "ip", "hostname", "connected_to_device_id", "connected_to_port", "network_device_ip"}.
std::vector<util::Json> getDevicesNeedingMac(NetMapDatabase& store);
// The map devices named by the internet, secondary internet, core and backup core roles, in
// that order (a device in two roles twice): {"id", "ip", "name", "device_type"}.
std::vector<util::Json> getArpSourceDevices(NetMapDatabase& store);
// Active records with a MAC and a NULL, empty or "Unknown" vendor, by id:
// {"id", "ip", "mac_address", "hostname"}.
std::vector<util::Json> getDevicesNeedingVendor(NetMapDatabase& store);

// True when a record with this id was written.
bool setDiscoveredMac(NetMapDatabase& store, std::int64_t id, const std::string& mac);
bool setDiscoveredVendor(NetMapDatabase& store, std::int64_t id, const std::string& vendor);

// Sets the vendor of records with a MAC and the vendor "Unknown" or "unknown" to NULL, so the
// vendor enrichment looks them up again; answers how many were reset (0 on an error).
std::int64_t resetUnknownVendors(NetMapDatabase& store);

}  // namespace netmap
