// Memory from HOST-RESOURCES-MIB hrStorageTable: the row named "physical memory" (less the
// buffers and cache that Linux agents report beside it), else the first row named like main
// memory, else the largest row that is neither a file system nor swap. Rows are told apart
// by their description only; the storage type column is never read, because devices fill it
// inconsistently. Rows are visited by ascending storage index.
#include <map>
#include <span>

#include "snmp/queries/readings.hpp"
#include "snmp/queries/readings_support.hpp"
#include "util/strings.hpp"

namespace snmp::queries {
namespace {

struct HrStorageRow {
  std::string descr;
  std::int64_t allocationUnits = 0;
  std::int64_t size = 0;
  std::int64_t used = 0;
};

constexpr std::string_view kNotMainMemory[] = {"buffer", "cached", "shared", "virtual", "swap", "flash", "nvram"};
constexpr std::string_view kMainMemory[] = {"ram", "real memory", "system memory", "main memory", "switch memory", "dram"};

bool containsAny(std::string_view name, std::span<const std::string_view> words) {
  for (std::string_view w : words)
    if (name.find(w) != std::string_view::npos) return true;
  return false;
}

std::map<std::int64_t, HrStorageRow> gatherRows(const std::vector<VarBind>& varBinds) {
  std::map<std::int64_t, HrStorageRow> rows;
  for (const VarBind& vb : varBinds) {
    const std::string text = oidToString(vb.oid);
    if (!oidTextMatches(text, "25.2.3.1.")) continue;
    // The storage index is the last arc.
    const std::int64_t index = vb.oid.back();
    if (index <= 0) continue;
    HrStorageRow& row = rows[index];
    if (oidTextMatches(text, "25.2.3.1.3.")) {
      row.descr = vb.value.kind() == svkString ? vb.value.strVal() : std::string();
    } else if (oidTextMatches(text, "25.2.3.1.4.")) {
      row.allocationUnits = snmpValueToInt(vb);
    } else if (oidTextMatches(text, "25.2.3.1.5.")) {
      row.size = snmpValueToInt(vb);
    } else if (oidTextMatches(text, "25.2.3.1.6.")) {
      row.used = snmpValueToInt(vb);
    }
  }
  return rows;
}

MemoryReading usedAndRest(std::int64_t total, std::int64_t used) { return {used, detail::checkedSub(total, used)}; }

}  // namespace

MemoryReading parseHostResourcesMemory(const std::vector<VarBind>& varBinds) {
  using detail::checkedMul;
  using detail::checkedSub;
  const std::map<std::int64_t, HrStorageRow> rows = gatherRows(varBinds);

  // Physical memory, corrected for buffers and cache.
  std::int64_t physicalTotal = 0, physicalUsed = 0, buffers = 0, cached = 0;
  bool physicalFound = false, buffersFound = false, cachedFound = false;
  for (const auto& [index, row] : rows) {
    const std::int64_t total = checkedMul(row.allocationUnits, row.size);
    const std::int64_t used = checkedMul(row.allocationUnits, row.used);
    const std::string name = util::toLower(row.descr);
    if (name == "physical memory") physicalTotal = total, physicalUsed = used, physicalFound = true;
    else if (name == "memory buffers") buffers = used, buffersFound = true;
    else if (name == "cached memory") cached = used, cachedFound = true;
  }
  if (physicalFound && physicalTotal > 0) {
    if (buffersFound || cachedFound) {
      std::int64_t adjusted = checkedSub(checkedSub(physicalUsed, buffers), cached);
      if (adjusted < 0) adjusted = physicalUsed;
      return usedAndRest(physicalTotal, adjusted);
    }
    return usedAndRest(physicalTotal, physicalUsed);
  }

  // Rows named like main memory: the first with a size wins.
  for (const auto& [index, row] : rows) {
    const std::string name = util::toLower(row.descr);
    if (containsAny(name, kNotMainMemory) || name.starts_with('/')) continue;
    if (!containsAny(name, kMainMemory) && name != "memory") continue;
    const std::int64_t total = checkedMul(row.allocationUnits, row.size);
    if (total > 0) return usedAndRest(total, checkedMul(row.allocationUnits, row.used));
  }

  // The largest row that is neither a file system nor swap, above 1 MiB.
  const HrStorageRow* largest = nullptr;
  std::int64_t largestTotal = 0;
  for (const auto& [index, row] : rows) {
    const std::string name = util::toLower(row.descr);
    if (name.starts_with('/') || name.find("swap") != std::string::npos) continue;
    const std::int64_t total = checkedMul(row.size, row.allocationUnits);
    if (total > 0 && total > largestTotal) largest = &row, largestTotal = total;
  }
  if (largest && largestTotal > 1048576) return usedAndRest(largestTotal, checkedMul(largest->allocationUnits, largest->used));
  return {};
}

}  // namespace snmp::queries
