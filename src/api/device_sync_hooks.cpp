#include "api/device_sync_hooks.hpp"

#include "util/console.hpp"
#include "util/json.hpp"

namespace api {
namespace {
DeviceSyncHooks& hooks() {
  static DeviceSyncHooks installed;
  return installed;
}
}  // namespace

void setDeviceSyncHooks(DeviceSyncHooks next) { hooks() = std::move(next); }

bool snmpStoreOpen() { return hooks().snmpStoreOpen && hooks().snmpStoreOpen(); }

void syncDeviceToSnmp(std::int64_t switchId, const std::string& ip, const std::string& name) {
  if (!hooks().syncDeviceToSnmp) {
    util::consoleLine("[SNMP] ⚠️  SNMP database not initialized, cannot sync device");
    return;
  }
  hooks().syncDeviceToSnmp(switchId, ip, name);
}

bool deleteDeviceFromSnmp(const std::string& ip) {
  if (!hooks().deleteDeviceFromSnmp) {
    util::consoleLine("[SNMP] ⚠️  SNMP database not initialized, cannot delete device");
    return false;
  }
  return hooks().deleteDeviceFromSnmp(ip);
}

std::optional<util::Json> getSnmpDeviceByIp(const std::string& ip) {
  if (!hooks().getSnmpDeviceByIp) return std::nullopt;
  return hooks().getSnmpDeviceByIp(ip);
}

void removeFromNetMap(std::int64_t switchId) {
  if (!hooks().removeFromNetMap) {
    util::consoleLine("[NetMap] ⚠️  NetMap database not initialized, cannot remove device");
    return;
  }
  hooks().removeFromNetMap(switchId);
}

bool removeFromNetMapByIp(const std::string& ip) {
  if (!hooks().removeFromNetMapByIp) return false;
  return hooks().removeFromNetMapByIp(ip);
}

}  // namespace api
