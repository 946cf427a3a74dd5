// The candidate objects of capability discovery: which OIDs may carry a device's CPU load
// and memory figures, per vendor, in trial order.
//
// Contract: two fixed tables (capability_probe_table.cpp); their row order is the trial
// order, and discovery keeps the first row that answers. Selection returns the rows whose
// vendor word equals the given one byte for byte, then every "any" row, both in table order,
// as new probes owned by the caller. Each probe carries its OIDs as arcs and as the dotted
// text that is stored and logged; the two always agree. Never fails; thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/engine/value.hpp"

namespace snmp::capabilities {

struct CpuProbe {
  Oid oid;
  std::string oidText;
  std::string vendor;
  std::string parseMethod;  // "direct", "table_first", "table_avg", "idle_to_usage", "string_parse_1min"
  std::string description;
  bool isTable = false;     // walk the column instead of one GET
};

struct MemoryProbe {
  Oid totalOid, freeOid, usedOid;  // an empty OID is never requested
  std::string totalOidText, freeOidText, usedOidText;
  std::string vendor;
  // "bytes", "kilobytes", "bytes_table", "kilobytes_table", "percentage",
  // "percentage_and_capacity", "hr_storage_table"
  std::string parseMethod;
  std::string description;
  bool isTable = false;  // walk the total OID; free and used are always one GET
};

// One row of each table as written in capability_probe_table.cpp.
struct CpuProbeRow {
  std::string_view vendor, oid, parseMethod;
  bool isTable;
  std::string_view description;
};
struct MemoryProbeRow {
  std::string_view vendor, totalOid, freeOid, usedOid, parseMethod;
  bool isTable;
  std::string_view description;
};

std::span<const CpuProbeRow> cpuProbeTable();
std::span<const MemoryProbeRow> memoryProbeTable();

CpuProbe buildCpuProbe(const CpuProbeRow& row);
MemoryProbe buildMemoryProbe(const MemoryProbeRow& row);

std::vector<CpuProbe> selectCpuProbes(std::string_view vendor);
std::vector<MemoryProbe> selectMemoryProbes(std::string_view vendor);

}  // namespace snmp::capabilities
