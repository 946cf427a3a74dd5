// The interfaces overview of all devices: every device's interface list and two top-ten
// rankings, devices by total traffic and interfaces by peak rate.
//
// Contract: pure; the caller hands the devices (ordered by name) and a reader of one
// device's interfaces (SnmpInterfaceRow objects ordered by ifIndex). Rates and speeds are
// read as numbers (integers converted, anything else 0). Device utilisation is not capped;
// an interface's utilisation is capped at 100. Both rankings sort stably, largest first,
// so ties keep name and ifIndex order. Non-finite numbers are written "nan"/"inf"/"-inf".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace snmp::routes {

struct DeviceBandwidthEntry {
  std::int64_t deviceId = 0;
  std::string name;
  std::string ip;
  double bandwidth = 0;
  double maxUtilization = 0;
};

struct InterfaceRateEntry {
  std::int64_t deviceId = 0;
  std::string deviceName;
  std::string interfaceName;
  double inRate = 0;
  double outRate = 0;
  double utilization = 0;
  double speed = 0;
};

// 1 when a sorts after b (smaller), -1 when before (larger), else 0.
int compareByBandwidthDesc(const DeviceBandwidthEntry& a, const DeviceBandwidthEntry& b);
int compareByPeakRateDesc(const InterfaceRateEntry& a, const InterfaceRateEntry& b);

inline constexpr std::size_t kTopEntries = 10;

using InterfaceReader = std::function<std::vector<util::Json>(std::int64_t deviceId)>;
// {"success": true, "data": {id: [interfaces]}, "topBandwidth": [...], "topUplinks": [...]}
util::Json allInterfacesDocument(const std::vector<util::Json>& devices, const InterfaceReader& interfacesOf);

}  // namespace snmp::routes
