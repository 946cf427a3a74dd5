// Where vendors publish CPU load and memory figures, in the order discovery tries them.
// Rows that look irregular are kept as devices in the field were found to need them: the
// UCD-SNMP row under "extreme" (ExtremeXOS answers it), the same UCD probe twice under "any"
// with two labels, row 22 ("any") before ScreenOS's own row, Fortinet's capacity paired with
// a used percentage, and the storage table with a total OID only (it never wins discovery;
// the poller reads it as its last resort).
#include "snmp/capabilities/capability_probes.hpp"

namespace snmp::capabilities {
namespace {

// CPU rows, 23 in all: each row with isTable false names a single instance ending in ".0" for one
// GET, and each table row names a column to walk. Within a vendor the first row that answers is
// kept, so where a scalar comes before a table row, the scalar wins when both answer. Every
// parseMethod here is one of the words listed on CpuProbe; the idle_to_usage row reports idle
// time. The one shared row averages the processor-load column, so a vendor word matching no row,
// such as "unknown", gets that single CPU probe.
constexpr CpuProbeRow kCpuProbes[] = {
    {.vendor = "cisco", .oid = "1.3.6.1.4.1.9.2.1.57.0", .parseMethod = "direct", .isTable = false, .description = "Cisco avgBusy1 (1-min CPU)"},
    {.vendor = "cisco", .oid = "1.3.6.1.4.1.9.9.109.1.1.1.1.8", .parseMethod = "table_first", .isTable = true, .description = "Cisco cpmCPUTotal5minRev"},
    {.vendor = "juniper", .oid = "1.3.6.1.4.1.2636.3.1.13.1.8", .parseMethod = "table_first", .isTable = true, .description = "Juniper jnxOperatingCPU"},
    {.vendor = "juniper", .oid = "1.3.6.1.4.1.2636.3.40.1.4.1.1.1.7", .parseMethod = "table_first", .isTable = true, .description = "Juniper EX jnxExVirtualChassisMemberCpuUsage"},
    {.vendor = "juniper", .oid = "1.3.6.1.4.1.2636.3.39.1.12.1.1.1.4", .parseMethod = "table_first", .isTable = true, .description = "Juniper SRX jnxJsSPUMonitoringCPUUsage"},
    {.vendor = "hp", .oid = "1.3.6.1.4.1.11.2.14.11.5.1.9.6.1.0", .parseMethod = "direct", .isTable = false, .description = "HP hpSwitchCpuStat"},
    {.vendor = "aruba", .oid = "1.3.6.1.4.1.14823.2.2.1.1.1.9.0", .parseMethod = "direct", .isTable = false, .description = "Aruba wlsxSysExtCpuUsedPercent"},
    {.vendor = "dell", .oid = "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.9.0", .parseMethod = "direct", .isTable = false, .description = "Dell agentSwitchCpuProcessTotalUtilization (integer)"},
    {.vendor = "dell", .oid = "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.4.0", .parseMethod = "string_parse_1min", .isTable = false, .description = "Dell CPU string (parse 1-min)"},
    {.vendor = "dell", .oid = "1.3.6.1.4.1.674.10895.3000.1.2.100.1.0", .parseMethod = "direct", .isTable = false, .description = "Dell PowerConnect agentCpuUtilizationCurr"},
    {.vendor = "arista", .oid = "1.3.6.1.4.1.30065.3.15.1.1", .parseMethod = "idle_to_usage", .isTable = true, .description = "Arista aristaSystemCpuIdle (invert)"},
    {.vendor = "extreme", .oid = "1.3.6.1.4.1.1916.1.32.1.4.1.9", .parseMethod = "table_first", .isTable = true, .description = "Extreme extremeCpuMonitorSystemUtilization1min"},
    {.vendor = "extreme", .oid = "1.3.6.1.4.1.1916.1.1.1.31.0", .parseMethod = "direct", .isTable = false, .description = "Extreme Legacy extremeCpuUtilization"},
    {.vendor = "fortinet", .oid = "1.3.6.1.4.1.12356.101.4.1.3.0", .parseMethod = "direct", .isTable = false, .description = "Fortinet fgSysCpuUsage"},
    {.vendor = "paloalto", .oid = "1.3.6.1.4.1.25461.2.1.2.3.1.0", .parseMethod = "direct", .isTable = false, .description = "Palo Alto panSysCpuMgmt"},
    {.vendor = "ubiquiti", .oid = "1.3.6.1.4.1.41112.1.4.1.1.0", .parseMethod = "direct", .isTable = false, .description = "Ubiquiti ubntCpuLoad"},
    {.vendor = "brocade", .oid = "1.3.6.1.4.1.1991.1.1.2.11.1.1.4", .parseMethod = "table_first", .isTable = true, .description = "Brocade snAgGblCpuUtil1MinAvg"},
    {.vendor = "checkpoint", .oid = "1.3.6.1.4.1.2620.1.6.7.2.7.0", .parseMethod = "direct", .isTable = false, .description = "Check Point procUsage"},
    {.vendor = "sonicwall", .oid = "1.3.6.1.4.1.8741.1.3.1.3.0", .parseMethod = "direct", .isTable = false, .description = "SonicWall sonicCurrentCPUUtil"},
    {.vendor = "avaya", .oid = "1.3.6.1.4.1.2272.1.1.20.0", .parseMethod = "direct", .isTable = false, .description = "Avaya rcSysCpuUtil"},
    {.vendor = "mellanox", .oid = "1.3.6.1.4.1.33049.2.3.1.1.0", .parseMethod = "direct", .isTable = false, .description = "Mellanox mlnxCpuUsage"},
    {.vendor = "screenos", .oid = "1.3.6.1.4.1.3224.16.1.2.0", .parseMethod = "direct", .isTable = false, .description = "ScreenOS nsResCpuAvg"},
    {.vendor = "any", .oid = "1.3.6.1.2.1.25.3.3.1.2", .parseMethod = "table_avg", .isTable = true, .description = "HOST-RESOURCES hrProcessorLoad (average)"},
};

// Memory rows, 25 in all, where an empty OID is never requested, so each row names only the
// figures its parseMethod uses. The percentage rows give used alone; the percentage_and_capacity
// row gives capacity as total with used; the two rows without a total (one bytes, one bytes_table)
// give free and used; the storage-table row gives total alone; every other bytes and kilobytes row
// gives total and free. Some non-table rows name an instance ending in ".1" rather than ".0". One
// vendor lists the same OID first as a used percentage and later as a kilobyte total, so whichever
// row answers first decides how that value is read.
constexpr MemoryProbeRow kMemoryProbes[] = {
    {.vendor = "cisco", .totalOid = "", .freeOid = "1.3.6.1.4.1.9.9.48.1.1.1.6", .usedOid = "1.3.6.1.4.1.9.9.48.1.1.1.5", .parseMethod = "bytes_table", .isTable = true, .description = "Cisco ciscoMemoryPoolFree/Used"},
    {.vendor = "juniper", .totalOid = "", .freeOid = "", .usedOid = "1.3.6.1.4.1.2636.3.1.13.1.11", .parseMethod = "percentage", .isTable = true, .description = "Juniper jnxOperatingBuffer (%)"},
    {.vendor = "juniper", .totalOid = "", .freeOid = "", .usedOid = "1.3.6.1.4.1.2636.3.40.1.4.1.1.1.8", .parseMethod = "percentage", .isTable = true, .description = "Juniper EX jnxExVirtualChassisMemberMemoryUsage (%)"},
    {.vendor = "hp", .totalOid = "1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.5.1", .freeOid = "1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.6.1", .usedOid = "", .parseMethod = "bytes", .isTable = false, .description = "HP hpLocalMemTotalBytes/FreeBytes"},
    {.vendor = "hp", .totalOid = "1.3.6.1.4.1.11.2.14.11.1.2.9.1.3.1", .freeOid = "1.3.6.1.4.1.11.2.14.11.1.2.9.1.4.1", .usedOid = "", .parseMethod = "bytes", .isTable = false, .description = "HP-ICF hpicfSysMemoryTotal/Free"},
    {.vendor = "dell", .totalOid = "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.2.0", .freeOid = "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.1.0", .usedOid = "", .parseMethod = "kilobytes", .isTable = false, .description = "Dell agentSwitchCpuProcessMemAvailable(Total)/Free"},
    {.vendor = "arista", .totalOid = "1.3.6.1.4.1.30065.3.12.1.0", .freeOid = "1.3.6.1.4.1.30065.3.12.2.0", .usedOid = "", .parseMethod = "bytes", .isTable = false, .description = "Arista aristaHardwareMemoryTotal/Free"},
    {.vendor = "extreme", .totalOid = "", .freeOid = "", .usedOid = "1.3.6.1.4.1.1916.1.1.1.8.0", .parseMethod = "percentage", .isTable = false, .description = "Extreme extremeMemoryMonitorSystemUtilization (%)"},
    {.vendor = "extreme", .totalOid = "1.3.6.1.4.1.1916.1.32.2.2.1.8.1", .freeOid = "1.3.6.1.4.1.1916.1.32.2.2.1.9.1", .usedOid = "", .parseMethod = "kilobytes", .isTable = false, .description = "Extreme ExtremeXOS extremeMemoryMonitorSystemTotal/Free (KB)"},
    {.vendor = "extreme", .totalOid = "1.3.6.1.4.1.1916.1.32.2.2.1.8", .freeOid = "1.3.6.1.4.1.1916.1.32.2.2.1.9", .usedOid = "", .parseMethod = "kilobytes_table", .isTable = true, .description = "Extreme ExtremeXOS extremeMemoryMonitorSystemTable walk (KB)"},
    {.vendor = "extreme", .totalOid = "1.3.6.1.4.1.1916.1.1.1.30.0", .freeOid = "1.3.6.1.4.1.1916.1.1.1.29.0", .usedOid = "", .parseMethod = "bytes", .isTable = false, .description = "Extreme Legacy extremeMemoryBytesTotal/Free"},
    {.vendor = "extreme", .totalOid = "1.3.6.1.4.1.1916.1.1.1.8.0", .freeOid = "1.3.6.1.4.1.1916.1.1.1.9.0", .usedOid = "", .parseMethod = "kilobytes", .isTable = false, .description = "Extreme extremeMemoryMonitorSystemTotal/Free (KB)"},
    {.vendor = "extreme", .totalOid = "1.3.6.1.4.1.2021.4.5.0", .freeOid = "1.3.6.1.4.1.2021.4.6.0", .usedOid = "", .parseMethod = "kilobytes", .isTable = false, .description = "UCD-SNMP-MIB memTotalReal/memAvailReal (KB)"},
    {.vendor = "fortinet", .totalOid = "1.3.6.1.4.1.12356.101.4.1.5.0", .freeOid = "", .usedOid = "1.3.6.1.4.1.12356.101.4.1.4.0", .parseMethod = "percentage_and_capacity", .isTable = false, .description = "Fortinet fgSysMemCapacity/Usage"},
    {.vendor = "paloalto", .totalOid = "", .freeOid = "", .usedOid = "1.3.6.1.4.1.25461.2.1.2.3.6.0", .parseMethod = "percentage", .isTable = false, .description = "Palo Alto panSysMemoryUtil (%)"},
    {.vendor = "ubiquiti", .totalOid = "1.3.6.1.4.1.41112.1.4.1.2.0", .freeOid = "1.3.6.1.4.1.41112.1.4.1.3.0", .usedOid = "", .parseMethod = "bytes", .isTable = false, .description = "Ubiquiti ubntMemTotal/Free"},
    {.vendor = "brocade", .totalOid = "1.3.6.1.4.1.1991.1.1.2.1.54.0", .freeOid = "1.3.6.1.4.1.1991.1.1.2.1.55.0", .usedOid = "", .parseMethod = "bytes", .isTable = false, .description = "Brocade snAgGblDynMemTotal/Free"},
    {.vendor = "checkpoint", .totalOid = "1.3.6.1.4.1.2620.1.6.7.4.3.0", .freeOid = "1.3.6.1.4.1.2620.1.6.7.4.4.0", .usedOid = "", .parseMethod = "bytes", .isTable = false, .description = "Check Point memTotalReal/FreeReal"},
    {.vendor = "sonicwall", .totalOid = "", .freeOid = "", .usedOid = "1.3.6.1.4.1.8741.1.3.1.4.0", .parseMethod = "percentage", .isTable = false, .description = "SonicWall sonicCurrentRAMUtil (%)"},
    {.vendor = "avaya", .totalOid = "", .freeOid = "", .usedOid = "1.3.6.1.4.1.2272.1.1.71.0", .parseMethod = "percentage", .isTable = false, .description = "Avaya rcSysBufferUtil (%)"},
    {.vendor = "mellanox", .totalOid = "1.3.6.1.4.1.33049.2.3.2.1.0", .freeOid = "1.3.6.1.4.1.33049.2.3.2.2.0", .usedOid = "", .parseMethod = "bytes", .isTable = false, .description = "Mellanox mlnxMemoryTotal/Free"},
    {.vendor = "any", .totalOid = "1.3.6.1.4.1.2021.4.5.0", .freeOid = "1.3.6.1.4.1.2021.4.6.0", .usedOid = "", .parseMethod = "kilobytes", .isTable = false, .description = "UCD-SNMP memTotalReal/AvailReal (KB)"},
    {.vendor = "screenos", .totalOid = "", .freeOid = "1.3.6.1.4.1.3224.16.2.2.0", .usedOid = "1.3.6.1.4.1.3224.16.2.1.0", .parseMethod = "bytes", .isTable = false, .description = "ScreenOS nsResMemLeft/Allocate"},
    {.vendor = "any", .totalOid = "1.3.6.1.4.1.2021.4.5.0", .freeOid = "1.3.6.1.4.1.2021.4.6.0", .usedOid = "", .parseMethod = "kilobytes", .isTable = false, .description = "UCD-SNMP-MIB memTotalReal/memAvailReal (KB)"},
    {.vendor = "any", .totalOid = "1.3.6.1.2.1.25.2.3", .freeOid = "", .usedOid = "", .parseMethod = "hr_storage_table", .isTable = true, .description = "HOST-RESOURCES hrStorageTable"},
};

}  // namespace

// Both accessors view the arrays in place; the arrays, and the literals their string_views point
// at, have static storage, so the spans and every view taken from them stay valid for the whole
// program and are never copied.
std::span<const CpuProbeRow> cpuProbeTable() { return kCpuProbes; }
// Worked count: the vendor with six memory rows, ending in the memTotalReal/memAvailReal row, gets
// those six and then the three shared rows, nine probes in all, so that same total/available pair
// is tried three times. A vendor word of "unknown" gets only the three shared rows.
std::span<const MemoryProbeRow> memoryProbeTable() { return kMemoryProbes; }

}  // namespace snmp::capabilities
