// What a poll of one device records, and what the alert check reads back.
//
// Contract: writes go to the device's snmp_devices row (found by id; a missing id changes
// nothing and prints nothing) and to the snmp_data series (timestamp = CURRENT_TIMESTAMP,
// UTC). Texts are bound as texts (empty stays empty, never NULL). Every operation holds the
// store's lock for its one statement; a failure prints its "[SNMP DB] Error ..." line and
// gives the neutral value (getInterfaceStatusList: the entries read so far, silently).
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/store/snmp_database.hpp"

namespace snmp::store {

struct InterfaceStatus {
  std::int64_t ifIndex = 0;
  std::string ifDescr;
  std::int64_t operStatus = 0;
};

inline constexpr const char* kUptimeOid = "1.3.6.1.2.1.1.3.0";

std::vector<InterfaceStatus> getInterfaceStatusList(SnmpDatabase& store, std::int64_t deviceId);
void storeResponseTime(SnmpDatabase& store, std::int64_t deviceId, std::int64_t milliseconds);
void updateSystemInfo(SnmpDatabase& store, std::int64_t deviceId, const std::string& sysDescr,
                      const std::string& sysName, const std::string& sysLocation, const std::string& sysContact,
                      const std::string& sysUpTime);
void updateDeviceVendor(SnmpDatabase& store, std::int64_t deviceId, const std::string& vendor);
void updateDeviceStatus(SnmpDatabase& store, std::int64_t deviceId, const std::string& status,
                        const std::string& lastError);
void storePollData(SnmpDatabase& store, std::int64_t deviceId, const std::string& oid, const std::string& valueType,
                   std::int64_t valueInt, const std::string& valueStr, double valueFloat);
void updateCpuMemory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t cpu, std::int64_t memUsed,
                     std::int64_t memFree);
// The uptime text of the second-newest uptime sample ("" when there is none).
std::string getPreviousUptime(SnmpDatabase& store, std::int64_t deviceId);
// The newest answer time in milliseconds, -1 when there is none.
std::int64_t getLastResponseTime(SnmpDatabase& store, std::int64_t deviceId);

// "14d 6h 56m 7s" (or a plain integer) -> hundredths of a second; -1 for "" or a total of
// 0 or less. Pure; saturates instead of overflowing.
std::int64_t parseUptimeTicks(const std::string& text);

}  // namespace snmp::store
