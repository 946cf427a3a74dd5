// What capability discovery found for each device, and its probe log.
//
// Contract: one snmp_device_capabilities row per device, written by upserts keyed on
// device_id (each save changes only its own columns and updated_at); the status moves
// pending -> running -> complete | failed, with its time stamps. Texts are bound as texts.
// Every operation holds the store's lock, prints its line on an error and gives its
// neutral value. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::store {

struct DeviceCapabilities {
  std::int64_t deviceId = 0;
  std::string discoveryStatus, discoveryStarted, discoveryCompleted, discoveryError;
  std::string cpuOid, cpuParseMethod;
  std::string memTotalOid, memFreeOid, memUsedOid, memParseMethod;
  std::string psuTableOid, psuStatusOid, fanTableOid, fanStatusOid, tempTableOid, tempValueOid;
  std::string interfaceMethod{};
  bool interfaceHcSupported = false;
  std::string supportedFeatures{};
};

struct DiscoveryProbe {
  std::string metricType{};
  std::string oidTried{};
  bool success = false;
  std::string responseValue{};
  std::string errorMessage{};
  std::int64_t probeTimeMs = 0;
};

std::optional<DeviceCapabilities> getDeviceCapabilities(SnmpDatabase& store, std::int64_t deviceId);
void clearDiscoveryLog(SnmpDatabase& store, std::int64_t deviceId);
void setDiscoveryStatus(SnmpDatabase& store, std::int64_t deviceId, const std::string& status,
                        const std::string& error);
void logDiscoveryProbe(SnmpDatabase& store, std::int64_t deviceId, const DiscoveryProbe& probe);
void saveCpuOid(SnmpDatabase& store, std::int64_t deviceId, const std::string& oid, const std::string& parseMethod);
void saveMemoryOids(SnmpDatabase& store, std::int64_t deviceId, const std::string& totalOid,
                    const std::string& freeOid, const std::string& usedOid, const std::string& parseMethod);
void saveInterfaceMethod(SnmpDatabase& store, std::int64_t deviceId, const std::string& method, bool hcSupported);
void saveSupportedFeatures(SnmpDatabase& store, std::int64_t deviceId, const std::string& featuresJson);
// SNMP-enabled devices without a record or whose status is "pending" or "failed".
std::vector<std::int64_t> getDevicesNeedingDiscovery(SnmpDatabase& store);
void resetDeviceCapabilities(SnmpDatabase& store, std::int64_t deviceId);

// The capability page: one row per record whose device exists, by device name; the OIDs
// only as has_* flags (12 keys).
std::vector<util::Json> getAllCapabilities(SnmpDatabase& store);

}  // namespace snmp::store
