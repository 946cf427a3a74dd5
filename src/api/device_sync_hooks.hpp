// Where the inventory reaches the SNMP store and the network map.
//
// Adding, changing and deleting a device keeps its SNMP monitoring record and its place on
// the network map in step: subscribeDeviceSyncHooks() makes this adapter one subscriber of
// the device events (core/device_events.hpp); on `Added` it reports a failed SNMP sync under
// the name "snmp" in the event's outcome. The SNMP functions go to the process-wide SNMP
// store; while it is not open they log that and change nothing (snmpStoreOpen() is false,
// deleteDeviceFromSnmp answers false, getSnmpStatusesByIp finds nothing). The network map
// plugs its functions in here once at start-up (setDeviceSyncHooks, before the HTTP server
// serves); a function left unset behaves as the map does when its store is not open.
//
// Thread-safety: set once before any route runs; afterwards only read, from any thread.
// Errors thrown by a plugged-in function reach the calling route, which logs them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "snmp/store/device_rows.hpp"
#include "util/json_fwd.hpp"

namespace api {

struct DeviceSyncHooks {
  // After the inventory added or changed the device with this id.
  std::function<void(std::int64_t switchId)> syncToNetMap;
  std::function<void(std::int64_t switchId)> removeFromNetMap;
  std::function<bool(const std::string& ip)> removeFromNetMapByIp;
};

void setDeviceSyncHooks(DeviceSyncHooks hooks);
// Subscribes the adapter to the device events; call once at start-up.
void subscribeDeviceSyncHooks();

bool snmpStoreOpen();
// Also brings the device's map device up to date (after the SNMP store, whose status and
// vendor the map copies); a failure of the map is logged there and does not fail the sync.
void syncDeviceToSnmp(std::int64_t switchId, const std::string& ip, const std::string& name);
// Removes the SNMP data of the inventory device with this id (never by address alone: two
// devices may share one); true when the store held the device.
bool deleteDeviceFromSnmp(std::int64_t switchId);
// Status and last poll of every monitored address in one read; empty while the store is closed.
std::unordered_map<std::string, snmp::store::SnmpStatusRecord> getSnmpStatusesByIp();
void removeFromNetMap(std::int64_t switchId);
bool removeFromNetMapByIp(const std::string& ip);

}  // namespace api
