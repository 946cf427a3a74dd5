// The two probe tables and the selection of rows per vendor word.
#include <gtest/gtest.h>

#include <map>

#include "snmp/capabilities/capability_probes.hpp"

namespace snmp::capabilities {
namespace {

// Row numbers (from 1) of the probes selected, found back by their texts.
template <typename Probe, typename Row>
std::vector<int> rowNumbers(const std::vector<Probe>& probes, std::span<const Row> table) {
  // Maps each selected probe to the first table row with the same description and vendor, numbered
  // from 1. A probe that matches no row is skipped, and a probe selected twice is listed twice.
  std::vector<int> numbers;
  for (const Probe& p : probes)
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i].description == p.description && table[i].vendor == p.vendor) {
        numbers.push_back(static_cast<int>(i) + 1);
        break;
      }
  return numbers;
}
std::vector<int> cpuRows(std::string_view vendor) { return rowNumbers(selectCpuProbes(vendor), cpuProbeTable()); }
std::vector<int> memoryRows(std::string_view vendor) {
  return rowNumbers(selectMemoryProbes(vendor), memoryProbeTable());
}

TEST(ProbeTables, EveryOidTextIsItsArcs) {
  // Each built probe's OID text must equal its arcs printed back, and a memory probe may leave
  // some of its three OIDs empty but never all of them.
  ASSERT_EQ(cpuProbeTable().size(), 23u);
  ASSERT_EQ(memoryProbeTable().size(), 25u);
  for (const CpuProbeRow& row : cpuProbeTable()) {
    const CpuProbe p = buildCpuProbe(row);
    EXPECT_EQ(oidToString(p.oid), p.oidText) << row.description;
    EXPECT_FALSE(p.oid.empty()) << row.description;
  }
  for (const MemoryProbeRow& row : memoryProbeTable()) {
    const MemoryProbe p = buildMemoryProbe(row);
    EXPECT_EQ(oidToString(p.totalOid), p.totalOidText) << row.description;
    EXPECT_EQ(oidToString(p.freeOid), p.freeOidText) << row.description;
    EXPECT_EQ(oidToString(p.usedOid), p.usedOidText) << row.description;
    EXPECT_FALSE(p.totalOid.empty() && p.freeOid.empty() && p.usedOid.empty()) << row.description;
  }
  // The eighth CPU row, a Dell OID of 18 arcs, shows that a long text converts in full.
  const CpuProbe dell = buildCpuProbe(cpuProbeTable()[7]);
  EXPECT_EQ(dell.oid.size(), 18u);
  EXPECT_EQ(dell.oidText, "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.9.0");
  // The first memory row has no total OID: its empty text gives an empty OID, and the probe reads
  // a table.
  const MemoryProbe cisco = buildMemoryProbe(memoryProbeTable()[0]);
  EXPECT_TRUE(cisco.totalOid.empty());
  EXPECT_EQ(cisco.totalOidText, "");
  EXPECT_TRUE(cisco.isTable);
}

TEST(ProbeTables, RowsPerVendorWord) {
  // Each vendor word adds its own rows before the generic CPU row 23 and memory rows 22, 24 and
  // 25, and aruba has no memory row of its own. Words match exactly, so "Cisco" and " cisco" get
  // only the generic rows, while "any" gets them twice.
  const std::map<std::string, std::pair<std::vector<int>, std::vector<int>>> expected = {
      {"cisco", {{1, 2, 23}, {1, 22, 24, 25}}},
      {"juniper", {{3, 4, 5, 23}, {2, 3, 22, 24, 25}}},
      {"hp", {{6, 23}, {4, 5, 22, 24, 25}}},
      {"aruba", {{7, 23}, {22, 24, 25}}},
      {"dell", {{8, 9, 10, 23}, {6, 22, 24, 25}}},
      {"arista", {{11, 23}, {7, 22, 24, 25}}},
      {"extreme", {{12, 13, 23}, {8, 9, 10, 11, 12, 13, 22, 24, 25}}},
      {"fortinet", {{14, 23}, {14, 22, 24, 25}}},
      {"paloalto", {{15, 23}, {15, 22, 24, 25}}},
      {"ubiquiti", {{16, 23}, {16, 22, 24, 25}}},
      {"brocade", {{17, 23}, {17, 22, 24, 25}}},
      {"checkpoint", {{18, 23}, {18, 22, 24, 25}}},
      {"sonicwall", {{19, 23}, {19, 22, 24, 25}}},
      {"avaya", {{20, 23}, {20, 22, 24, 25}}},
      {"mellanox", {{21, 23}, {21, 22, 24, 25}}},
      {"screenos", {{22, 23}, {23, 22, 24, 25}}},
      {"unknown", {{23}, {22, 24, 25}}},
      {"", {{23}, {22, 24, 25}}},
      {"Cisco", {{23}, {22, 24, 25}}},
      {" cisco", {{23}, {22, 24, 25}}},
      {"any", {{23, 23}, {22, 24, 25, 22, 24, 25}}},
  };
  for (const auto& [vendor, rows] : expected) {
    EXPECT_EQ(cpuRows(vendor), rows.first) << '"' << vendor << '"';
    EXPECT_EQ(memoryRows(vendor), rows.second) << '"' << vendor << '"';
  }
}

}  // namespace
}  // namespace snmp::capabilities
