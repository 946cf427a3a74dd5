// The answers of the SNMP device data routes: the monitored devices, one device's
// interfaces, history series, MAC table and inventory, the interfaces overview, the
// inventory of all devices, and the per-device settings and connection test.
//
// Contract: each function answers {"success": false, "error": "SNMP database not
// initialized"} while the SNMP store is not open, and catches its own errors as
// {"success": false, "error": message}; nothing throws. Device rows leave with their
// community and v3 pass phrases masked ("********"); a mask sent back in the settings keeps
// the stored value. The connection test runs on the calling thread (about 3 s at most).
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"

namespace snmp::routes {

struct HistoryQuery {
  std::int64_t hours = 24;
  std::int64_t ifIndex = 0;
  bool uplinksOnly = false;
};

util::Json devicesReply();                       // GET /api/snmp/devices
util::Json deviceReply(const std::string& idText);  // GET /api/snmp/devices/@id ("Invalid device ID")
util::Json deviceInterfacesReply(std::int64_t id);
util::Json trafficHistoryReply(std::int64_t id, const HistoryQuery& query);
util::Json uptimeHistoryReply(std::int64_t id, std::int64_t hours);
util::Json cpuHistoryReply(std::int64_t id, std::int64_t hours);
util::Json memoryHistoryReply(std::int64_t id, std::int64_t hours);
util::Json macTableReply(std::int64_t id);
util::Json deviceInventoryReply(std::int64_t id);
util::Json allInterfacesReply();  // GET /api/snmp/all-interfaces
util::Json inventoryReply();      // GET /api/snmp/inventory

// The device type the inventory overview shows for one item (a wireless access point by
// its description or name, else the inventory's own type), given a reader of that type.
std::string inventoryDeviceType(const util::Json& item, const std::function<std::string(std::int64_t)>& typeOfSwitch);

util::Json saveDeviceSettingsReply(std::int64_t id, std::string_view body);
util::Json testDeviceReply(std::int64_t id);
// Reads the device's MAC table now (the walk runs on the calling thread) and stores it.
util::Json pollMacTableReply(std::int64_t id);
// Queues an inventory poll of the device for the poller thread.
util::Json pollInventoryReply(std::int64_t id);

}  // namespace snmp::routes
