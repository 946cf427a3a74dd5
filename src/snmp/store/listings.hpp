// The device listings of the SNMP pages: a device's forwarding table with the discovered
// end devices behind each address, the inventory of every device and of one device.
//
// Contract: each query holds the store's lock while it reads snmp.db. The discovered end
// devices live in the network map's netmap.db beside snmp.db; they are read afterwards,
// outside the store's lock, over a read-only connection of the listing's own (no match,
// or no netmap.db yet, gives empty texts and a null discovered_device_id).
// getMacTableWithDevices prints its line and returns what it built on an error; the two
// inventory queries let the error reach their caller. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::store {

// Ordered by if_index then mac_address; one object per matching discovered device (12 keys).
std::vector<util::Json> getMacTableWithDevices(SnmpDatabase& store, std::int64_t deviceId);
// Every device, by name, with its inventory when it has one (15 keys).
std::vector<util::Json> getInventoryList(SnmpDatabase& store);
// The device's inventory joined with its device row (16 keys), none without either.
std::optional<util::Json> getDeviceInventory(SnmpDatabase& store, std::int64_t deviceId);

}  // namespace snmp::store
