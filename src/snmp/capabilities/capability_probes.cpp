// Probe selection: the vendor's own rows, then the rows for every device, each in table order.
#include "snmp/capabilities/capability_probes.hpp"

namespace snmp::capabilities {
namespace {

// The tables' texts are checked by a unit test; an empty text is the empty OID.
Oid arcsOf(std::string_view dotted) { return dotted.empty() ? Oid{} : parseOid(dotted); }

// Two passes mean every vendor row comes before every shared row, whatever their table positions,
// so a shared row written above a vendor's own row is still tried after it. Vendor words compare
// exactly, so a capitalised word matches no vendor row, and a vendor word of "any" gets each
// shared row twice.
template <typename Probe, typename Row, typename Build>
std::vector<Probe> select(std::span<const Row> table, std::string_view vendor, Build build) {
  std::vector<Probe> probes;
  for (const Row& row : table)
    if (row.vendor == vendor) probes.push_back(build(row));
  for (const Row& row : table)
    if (row.vendor == "any") probes.push_back(build(row));
  return probes;
}

}  // namespace

// The arcs and the text come from the same row field, so they agree; an empty field gives an empty
// Oid and empty text.
CpuProbe buildCpuProbe(const CpuProbeRow& row) {
  return CpuProbe{.oid = arcsOf(row.oid),
                  .oidText = std::string(row.oid),
                  .vendor = std::string(row.vendor),
                  .parseMethod = std::string(row.parseMethod),
                  .description = std::string(row.description),
                  .isTable = row.isTable};
}

MemoryProbe buildMemoryProbe(const MemoryProbeRow& row) {
  return MemoryProbe{.totalOid = arcsOf(row.totalOid),
                     .freeOid = arcsOf(row.freeOid),
                     .usedOid = arcsOf(row.usedOid),
                     .totalOidText = std::string(row.totalOid),
                     .freeOidText = std::string(row.freeOid),
                     .usedOidText = std::string(row.usedOid),
                     .vendor = std::string(row.vendor),
                     .parseMethod = std::string(row.parseMethod),
                     .description = std::string(row.description),
                     .isTable = row.isTable};
}

// Probe is named explicitly because it cannot be deduced from the arguments; the build function
// turns each kept row into a probe the caller owns.
std::vector<CpuProbe> selectCpuProbes(std::string_view vendor) {
  return select<CpuProbe>(cpuProbeTable(), vendor, buildCpuProbe);
}

std::vector<MemoryProbe> selectMemoryProbes(std::string_view vendor) {
  return select<MemoryProbe>(memoryProbeTable(), vendor, buildMemoryProbe);
}

}  // namespace snmp::capabilities
