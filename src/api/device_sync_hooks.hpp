// Where the inventory routes reach the SNMP store and the network map.
//
// Adding, changing and deleting a device keeps its SNMP monitoring record and its place on
// the network map in step. Those subsystems plug their functions in here once at start-up
// (setDeviceSyncHooks, before the HTTP server serves); a function left unset behaves as
// its subsystem does when its store is not open: it logs that and changes nothing
// (snmpStoreOpen() is false, deleteDeviceFromSnmp and removeFromNetMapByIp answer false,
// getSnmpDeviceByIp finds nothing).
//
// Thread-safety: set once before any route runs; afterwards only read, from any thread.
// Errors thrown by a plugged-in function reach the calling route, which logs them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/json_fwd.hpp"

namespace api {

struct DeviceSyncHooks {
  // The SNMP store is open (the process-wide SNMP store is set).
  std::function<bool()> snmpStoreOpen;
  std::function<void(std::int64_t switchId, const std::string& ip, const std::string& name)> syncDeviceToSnmp;
  std::function<bool(const std::string& ip)> deleteDeviceFromSnmp;
  // The SNMP store's record of the device with this address ("status", "last_poll", ...).
  std::function<std::optional<util::Json>(const std::string& ip)> getSnmpDeviceByIp;
  std::function<void(std::int64_t switchId)> removeFromNetMap;
  std::function<bool(const std::string& ip)> removeFromNetMapByIp;
};

void setDeviceSyncHooks(DeviceSyncHooks hooks);

bool snmpStoreOpen();
void syncDeviceToSnmp(std::int64_t switchId, const std::string& ip, const std::string& name);
bool deleteDeviceFromSnmp(const std::string& ip);
std::optional<util::Json> getSnmpDeviceByIp(const std::string& ip);
void removeFromNetMap(std::int64_t switchId);
bool removeFromNetMapByIp(const std::string& ip);

}  // namespace api
