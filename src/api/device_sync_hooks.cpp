#include "api/device_sync_hooks.hpp"

#include <stdexcept>

#include "snmp/store/device_rows.hpp"
#include "snmp/store/device_sync.hpp"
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

bool snmpStoreOpen() { return snmp::store::globalSnmpDb() != nullptr; }

void syncDeviceToSnmp(std::int64_t switchId, const std::string& ip, const std::string& name) {
  const auto store = snmp::store::globalSnmpDb();
  const bool synced = store && snmp::store::syncDeviceFromSwitch(*store, switchId, ip, name);
  if (!store) util::consoleLine("[SNMP] ⚠️  SNMP database not initialized, cannot sync device");
  if (hooks().syncToNetMap) {
    try {
      hooks().syncToNetMap(switchId);
    } catch (const std::exception& e) {
      util::consoleLine(std::string("[NetMap] ❌ Error syncing device to the network map: ") + e.what());
    }
  }
  // The store logs its own error; the route must not report a failed sync as a success.
  if (store && !synced)
    throw std::runtime_error("the SNMP database refused the device (see the [SNMP DB] error line)");
}

bool deleteDeviceFromSnmp(std::int64_t switchId) {
  const auto store = snmp::store::globalSnmpDb();
  if (!store) {
    util::consoleLine("[SNMP] ⚠️  SNMP database not initialized, cannot delete device");
    return false;
  }
  return snmp::store::deleteSnmpDevice(*store, switchId);
}

std::optional<util::Json> getSnmpDeviceByIp(const std::string& ip) {
  const auto store = snmp::store::globalSnmpDb();
  if (!store) return std::nullopt;
  return snmp::store::getSnmpDeviceByIp(*store, ip);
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
