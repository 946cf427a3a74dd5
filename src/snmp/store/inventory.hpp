// Hardware inventory records and forwarding tables (MAC tables) per device.
//
// Contract: one snmp_inventory row per device; an empty text never replaces a stored value
// (only a record's first write stores it, as ""). The forwarding table keeps one row per
// device and upper-case MAC address (the writer looks before it writes). Each operation
// holds the store's lock for its own statements; failures print their line and return,
// except getDevicesNeedingInventory, whose database error reaches the caller.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::store {

struct InventoryRecord {
  std::string manufacturer{}, model{}, serialNumber{}, hardwareRevision{}, firmwareVersion{}, softwareVersion{},
      osVersion{}, chassisId{}, description{};
};

void upsertInventory(SnmpDatabase& store, std::int64_t deviceId, const InventoryRecord& record);

// SNMP-enabled devices (version not "none") whose inventory is missing or older than the
// hours, those without a record first, then the oldest; 15 keys each, secrets decrypted.
std::vector<util::Json> getDevicesNeedingInventory(SnmpDatabase& store, std::int64_t hours);

struct MacTableEntry {
  std::string macAddress{};
  std::int64_t ifIndex = 0;
  std::string ifName{};
  std::int64_t bridgePort = 0;
  std::int64_t vlan = 0;
  std::int64_t status = 3;
};

void clearMacTable(SnmpDatabase& store, std::int64_t deviceId);
void saveMacTableEntry(SnmpDatabase& store, std::int64_t deviceId, const MacTableEntry& entry);

}  // namespace snmp::store
