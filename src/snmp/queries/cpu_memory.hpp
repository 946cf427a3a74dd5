// CPU load and memory use of one device, raw: the vendor's objects (by the cascades of
// cpu_memory_table.cpp) with HOST-RESOURCES-MIB fallbacks, and UCD-SNMP-MIB statistics.
//
// Contract: nothing here turns a value into a figure; the slots hold the answers as rows.
// After the vendor's cascade, a `cpu` slot that failed, is empty or holds only exception
// rows is replaced by an hrProcessorLoad walk that returned rows, and a `memory` slot
// without an integer, counter or gauge row by an hrStorageTable walk that returned rows;
// otherwise the slot keeps the vendor's answer (failed or not). Slots never share rows.
// Nothing is thrown for an SNMP failure. Thread-safe; no state.
#pragma once

#include <string>

#include "snmp/queries/cpu_memory_cascade.hpp"

namespace snmp::queries {

CpuMemoryResult queryCpuMemory(const SnmpTarget& target, SnmpVendor vendor);
CpuMemoryResult getCpuMemory(const std::string& host, const std::string& community, SnmpVendor vendor,
                             const SnmpOptions& options);
CpuMemoryResult getCpuMemoryV3(const std::string& host, const SnmpV3Credentials& credentials, SnmpVendor vendor,
                               const SnmpOptions& options);

SnmpResult queryUcdStats(const SnmpTarget& target);
SnmpResult getUcdStats(const std::string& host, const std::string& community, const SnmpOptions& options);
SnmpResult getUcdStatsV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options);

SnmpResult walkHrProcessorLoad(const std::string& host, const std::string& community, const SnmpOptions& options);
SnmpResult walkHrStorage(const std::string& host, const std::string& community, const SnmpOptions& options);

bool isCpuResultUnusable(const SnmpResult& r);  // failed, empty or only exception rows
bool hasNumericValue(const SnmpResult& r);      // succeeded with an integer/counter/gauge row

}  // namespace snmp::queries
