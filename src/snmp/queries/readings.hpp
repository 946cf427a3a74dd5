// Readings: CPU and memory figures out of the varbinds of one answer.
//
// Contract: plain functions of the varbind list they are handed; no request, no database,
// no console output, no state; the input is never changed. A CPU figure is a percentage,
// any negative value meaning nothing was read. A MemoryReading is (used, free) in the unit
// the reading gives (bytes for the byte, kilobyte and storage-table readings, percentage
// points for percentage objects, else the device's own unit); -1 in a field means the
// figure is not available. OID tests compare whole arcs: a pattern matches the arcs it
// names, never a longer arc that begins with the same digits (see oidTextMatches).
//
// Errors: a Counter64 value of 2^63 or more (std::out_of_range "value out of range") and a
// sum or product that leaves the signed 64-bit range (std::overflow_error) end the reading
// with the exception; the poller decides what to keep. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/engine/records.hpp"

namespace snmp::queries {

struct MemoryReading {
  std::int64_t used = -1;
  std::int64_t free = -1;
  friend bool operator==(const MemoryReading&, const MemoryReading&) = default;
};

// The integer of an INTEGER, Counter32, Gauge32 or Counter64 value; -1 for every other
// kind (TimeTicks included).
std::int64_t snmpValueToInt(const VarBind& varBind);

// The varbinds of the GET of a device's discovered CPU OID, read by the stored method
// ("direct", "table_first", "table_avg", "idle_to_usage", "string_parse_1min").
std::int64_t parseCpuByMethod(const std::vector<VarBind>& varBinds, std::string_view method);
// The varbinds of the GET of a device's discovered memory OIDs (the stored texts; "" for a
// figure not asked), read by the stored method.
MemoryReading parseDiscoveredMemory(const std::vector<VarBind>& varBinds, std::string_view method,
                                    std::string_view totalOid, std::string_view freeOid, std::string_view usedOid);

// The vendor's CPU answer, by the vendor's parser (with the HOST-RESOURCES average where the
// vendor's parser falls back to it).
std::int64_t parseCpuForVendor(SnmpVendor vendor, const std::vector<VarBind>& varBinds);
// Average of the hrProcessorLoad rows in 0..100.
std::int64_t parseHostResourcesCpu(const std::vector<VarBind>& varBinds);
// UCD-SNMP-MIB system statistics (idle, user, system).
std::int64_t parseUcdCpu(const std::vector<VarBind>& varBinds);
// UCD-SNMP-MIB memory objects (kilobytes), as bytes.
MemoryReading parseUcdMemory(const std::vector<VarBind>& varBinds);

// The hrStorageTable rows of the list as one memory reading in bytes.
MemoryReading parseHostResourcesMemory(const std::vector<VarBind>& varBinds);
// The vendor's memory answer by the vendor's parser, falling back to the storage table.
MemoryReading parseMemoryForVendor(SnmpVendor vendor, const std::vector<VarBind>& varBinds);

// Whole-arc text test of a dotted OID against a pattern. A pattern names consecutive arcs;
// a leading "." demands an arc before them and a trailing "." an arc after them. So
// "9.2.1.57" matches 1.3.6.1.4.1.9.2.1.57.0 but not 1.3.6.1.4.1.9.2.1.570, and ".4.9."
// needs arcs on both sides.
bool oidTextMatches(std::string_view oidText, std::string_view pattern);
// Whole-arc suffix test; the pattern's own leading "." is ignored (".4.4.0" = arcs 4.4.0 at the end).
bool oidTextEndsWith(std::string_view oidText, std::string_view pattern);

}  // namespace snmp::queries
