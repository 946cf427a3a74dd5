/*
 * Connects the inventory's add, change and remove events to the SNMP store and to the network-map
 * functions plugged in through DeviceSyncHooks. Those functions live in one function-local
 * DeviceSyncHooks that setDeviceSyncHooks overwrites and every other function reads. Each SNMP
 * call fetches the global store first and gives a neutral answer when it is absent. Only the add
 * path reports a failure back through the event outcome.
 */
#include "api/device_sync_hooks.hpp"

#include <fstream>
#include <stdexcept>

#include "core/device_events.hpp"
#include "shared/data_folder.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/store/device_sync.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/time_format.hpp"

namespace api {
namespace {
// Constructed on first use with every function empty, so until setDeviceSyncHooks runs, each map
// path takes its not-set branch.
DeviceSyncHooks& hooks() {
  static DeviceSyncHooks installed;
  return installed;
}
}  // namespace

void setDeviceSyncHooks(DeviceSyncHooks next) { hooks() = std::move(next); }

bool snmpStoreOpen() { return snmp::store::globalSnmpDb() != nullptr; }

void syncDeviceToSnmp(std::int64_t switchId, const std::string& ip, const std::string& name) {
  const auto store = snmp::store::globalSnmpDb();
  // The store is asked only when it exists; with no store the throw below is skipped too, so a
  // missing store only logs.
  const bool synced = store && snmp::store::syncDeviceFromSwitch(*store, switchId, ip, name);
  if (!store) util::consoleLine("[SNMP] ⚠️  SNMP database not initialized, cannot sync device");
  // The map sync runs even after a failed SNMP step, and its exceptions stop here, so the map
  // never fails the sync.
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

std::unordered_map<std::string, snmp::store::SnmpStatusRecord> getSnmpStatusesByIp() {
  const auto store = snmp::store::globalSnmpDb();
  if (!store) return {};
  return snmp::store::getSnmpStatusesByIp(*store);
}

void removeFromNetMap(std::int64_t switchId) {
  // Unlike syncDeviceToSnmp, this does not catch exceptions from the plugged-in function; they
  // reach the caller.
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

namespace {
using util::consoleLine;

// Truncates the file, so it only ever holds the latest add attempt; any exception is swallowed so
// that writing the trace cannot change the add's result.
void writeAddDeviceDebug(const std::string& text) {
  try {
    std::ofstream out(shared::dataFolder() / "last_add_device_debug.txt", std::ios::binary | std::ios::trunc);
    out << text;
  } catch (...) {
  }
}

// The SNMP sync of a new device, written step by step to last_add_device_debug.txt; the
// failure text when it did not happen.
std::string syncAddedDevice(std::int64_t id, const std::string& ip, const std::string& name) {
  const bool storeOpen = snmpStoreOpen();
  std::string debug = util::formatIsoLocal(util::SystemClock::now()) + " [Add Device] Attempting to sync device to SNMP\n";
  debug += "  Device ID: " + std::to_string(id) + "\n";
  debug += "  IP: " + ip + "\n";
  debug += "  Name: " + name + "\n";
  debug += std::string("  globalSnmpDb is nil: ") + (storeOpen ? "false" : "true") + "\n";
  std::string syncError;
  // With the store closed, syncDeviceToSnmp is not called at all, so the map function does not run
  // for this device either; the returned text becomes the event's failure.
  if (!storeOpen) {
    syncError = "globalSnmpDb is nil - SNMP not initialized!";
    debug += "  ERROR: " + syncError + "\n";
  } else {
    try {
      debug += "  Calling snmpSyncDevice()...\n";
      syncDeviceToSnmp(id, ip, name);
      debug += "  SUCCESS: Device synced to SNMP database\n";
      consoleLine("[Add Device] ✅ Device synced to SNMP: ID=" + std::to_string(id) + ", IP=" + ip);
    } catch (const std::exception& e) {
      debug += std::string("  EXCEPTION: ") + e.what() + "\n";
      syncError = e.what();
      consoleLine(std::string("[Add Device] ❌ ERROR syncing to SNMP database: ") + e.what());
      consoleLine("[Add Device] ⚠️  Device added to switches.db but NOT to snmp.db");
    }
  }
  writeAddDeviceDebug(debug);
  return syncError;
}

// Failures are only logged; unlike an add, nothing reaches the event outcome.
void syncChangedDevice(std::int64_t id, const std::string& ip, const std::string& name) {
  consoleLine("[Update Device] Attempting to sync device to SNMP: ID=" + std::to_string(id) + ", IP=" + ip +
              ", Name=" + name);
  try {
    syncDeviceToSnmp(id, ip, name);
    consoleLine("[Update Device] ✅ Device synced to SNMP database successfully");
  } catch (const std::exception& e) {
    consoleLine(std::string("[Update Device] ❌ ERROR syncing to SNMP database: ") + e.what());
    consoleLine("[Update Device] ⚠️  Device updated in switches.db but NOT synced to snmp.db");
  }
}

// The SNMP store and the map are other databases: told once the device is gone from
// switches.db.
void forgetRemovedDevice(std::int64_t id, const std::string& ip) {
  using core::deviceCleanupLine;
  // Three separate steps, each with its own error prefix: SNMP store, then map by switch id, then
  // map by address.
  core::deviceCleanupStep([&] {
    if (deleteDeviceFromSnmp(id)) deviceCleanupLine("✅ Device deleted from SNMP database with all related data");
    else deviceCleanupLine("⚠️  Device not found in SNMP database (may not have been synced)");
  }, "⚠️  Error deleting from SNMP database: ");
  core::deviceCleanupStep([&] {
    removeFromNetMap(id);
    deviceCleanupLine("✅ Device deleted from Network Topology by switch_id");
  }, "⚠️  Error deleting from Network Topology by switch_id: ");
  core::deviceCleanupStep([&] {
    if (removeFromNetMapByIp(ip)) deviceCleanupLine("✅ Device deleted from Network Topology by IP address");
    else deviceCleanupLine("ℹ️  No additional topology entry found by IP (already cleaned)");
  }, "⚠️  Error deleting from Network Topology by IP: ");
}

}  // namespace

void subscribeDeviceSyncHooks() {
  // Registered under the name snmp; only an Added event whose sync failed writes to the outcome,
  // under the same key.
  core::subscribeToDeviceEvents("snmp", [](const core::DeviceEvent& event, core::DeviceEventOutcome& outcome) {
    switch (event.kind) {
      case core::DeviceEvent::Kind::Added:
        // With the store closed, the outcome gets snmp = "globalSnmpDb is nil - SNMP not
        // initialized!"; after a successful sync, the empty text leaves the outcome untouched.
        if (auto error = syncAddedDevice(event.id, event.ip, event.name); !error.empty()) outcome["snmp"] = error;
        break;
      case core::DeviceEvent::Kind::Changed:
        syncChangedDevice(event.id, event.ip, event.name);
        break;
      case core::DeviceEvent::Kind::Removed:
        forgetRemovedDevice(event.id, event.ip);
        break;
      case core::DeviceEvent::Kind::Removing:
        break;
    }
  });
}

}  // namespace api
