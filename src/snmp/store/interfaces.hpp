// Interfaces of a device and their traffic samples, listed with bit rates.
//
// Contract: one snmp_interfaces row per (device, ifIndex), upserted by the poller with its
// uplink flag; snmp_interface_traffic keeps the raw counters of every sample. Rates are never
// stored: getDeviceInterfaces computes them from each interface's two newest samples.
// Every operation holds the store's lock; getDeviceInterfaces lets a database error reach
// its caller, the others print their line. Thread-safe; isUplinkInterface and
// computeRates are pure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::store {

struct InterfaceRecord {
  std::int64_t ifIndex = 0;
  std::string descr{};
  std::int64_t type = 0;
  std::int64_t speed = 0;
  std::string physAddress{};
  std::int64_t adminStatus = 0;
  std::int64_t operStatus = 0;
  std::string alias{};
};

struct TrafficCounters {
  std::int64_t inOctets = 0, outOctets = 0, inErrors = 0, outErrors = 0, inDiscards = 0, outDiscards = 0;
};

// SnmpInterfaceRow objects (18 keys) ordered by ifIndex.
std::vector<util::Json> getDeviceInterfaces(SnmpDatabase& store, std::int64_t deviceId);
std::map<std::int64_t, std::string> getInterfaceAliases(SnmpDatabase& store, std::int64_t deviceId);
bool isUplinkInterface(const std::string& name, std::int64_t speed, std::int64_t ifType);
void upsertInterface(SnmpDatabase& store, std::int64_t deviceId, const InterfaceRecord& record);
void storeInterfaceTraffic(SnmpDatabase& store, std::int64_t deviceId, std::int64_t ifIndex,
                           const TrafficCounters& counters);

// One interface's sample as the rate computation sees it.
struct TrafficSample {
  std::string timestamp{};  // "yyyy-MM-dd HH:mm:ss", UTC
  std::int64_t inOctets = 0;
  std::int64_t outOctets = 0;
};
struct Rates {
  double inBps = 0.0;
  double outBps = 0.0;
};
// Bits per second between the previous and the newest sample: 0 unless 0 < seconds < 7200;
// a negative difference gets 2^32 added once (a 32-bit counter that wrapped); a rate above
// 1e11 becomes 0; an unreadable timestamp gives 0.
Rates computeRates(const TrafficSample& newest, const TrafficSample& previous);

}  // namespace snmp::store
