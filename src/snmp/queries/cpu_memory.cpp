// Dispatch by vendor and the HOST-RESOURCES fallbacks shared by both SNMP versions. Version
// 2c runs the vendor's cascades (a combined one fills both slots); version 3 runs the
// vendor's branch, which fills the slots itself.
#include "snmp/queries/cpu_memory.hpp"

#include <fmt/format.h>

#include "util/console.hpp"

namespace snmp::queries {
namespace {

// Both are walked, not read with GET: the processor load column and the whole storage table.
constexpr std::string_view kHrProcessorLoad = "1.3.6.1.2.1.25.3.3.1.2";
constexpr std::string_view kHrStorageTable = "1.3.6.1.2.1.25.2.3";

// These eight scalars are fetched together in one GET by queryUcdStats.
constexpr std::string_view kUcdStats[] = {
    "1.3.6.1.4.1.2021.11.11.0", "1.3.6.1.4.1.2021.11.9.0", "1.3.6.1.4.1.2021.11.10.0", "1.3.6.1.4.1.2021.4.5.0",
    "1.3.6.1.4.1.2021.4.6.0",   "1.3.6.1.4.1.2021.4.11.0", "1.3.6.1.4.1.2021.4.14.0",  "1.3.6.1.4.1.2021.4.15.0",
};

std::string_view versionTag(const SnmpTarget& t) { return t.v3 ? "[SNMP V3]" : "[SNMP]"; }

// Runs after every vendor path, and the two slots are judged separately; a fallback walk replaces
// a slot only when it succeeds with rows, otherwise the earlier result stays.
void applyFallbacks(const SnmpTarget& target, SnmpVendor vendor, CpuMemoryResult& result) {
  const std::string_view tag = versionTag(target);
  if (!result.cpu.success || result.cpu.varBinds.empty() || isCpuResultUnusable(result.cpu)) {
    util::consolef("{} Vendor-specific CPU OIDs failed or unusable for {}, trying HOST-RESOURCES-MIB...", tag,
                   vendorName(vendor));
    SnmpResult walked = targetWalk(target, oidOf(kHrProcessorLoad));
    if (walked.success && !walked.varBinds.empty()) result.cpu = std::move(walked);
  }
  if (!hasNumericValue(result.memory)) {
    util::consolef("{} Vendor-specific memory OIDs failed for {}, trying HOST-RESOURCES-MIB...", tag,
                   vendorName(vendor));
    SnmpResult walked = targetWalk(target, oidOf(kHrStorageTable));
    if (walked.success && !walked.varBinds.empty()) result.memory = std::move(walked);
  }
}

}  // namespace

// A result counts as unusable when it failed, has no rows, or every value is noSuchObject,
// noSuchInstance or endOfMibView; one value of any other kind makes it usable.
bool isCpuResultUnusable(const SnmpResult& r) {
  if (!r.success || r.varBinds.empty()) return true;
  for (const VarBind& vb : r.varBinds) {
    const SnmpValueKind k = vb.value.kind();
    if (k != svkNoSuchObject && k != svkNoSuchInstance && k != svkEndOfMibView) return false;
  }
  return true;
}

// Only INTEGER, Counter32, Gauge32 and Counter64 count as numeric, so a successful result holding
// only strings still leads to the memory fallback.
bool hasNumericValue(const SnmpResult& r) {
  if (!r.success) return false;
  for (const VarBind& vb : r.varBinds) {
    const SnmpValueKind k = vb.value.kind();
    if (k == svkInteger || k == svkCounter32 || k == svkGauge32 || k == svkCounter64) return true;
  }
  return false;
}

CpuMemoryResult queryCpuMemory(const SnmpTarget& target, SnmpVendor vendor) {
  CpuMemoryResult result;
  if (target.v3) {
    runBranch(target, v3Branch(vendor), result);
  } else if (vendor == vndUnknown) {
    result.cpu = targetWalk(target, oidOf(kHrProcessorLoad));
    result.memory = targetWalk(target, oidOf(kHrStorageTable));
  } else {
    const VendorCascades cascades = v2cCascades(vendor);
    if (cascades.combined) {
      // The combined cascade's single result fills both slots, and applyFallbacks may then replace
      // either slot on its own.
      result.memory = runCascade(target, *cascades.combined);
      result.cpu = result.memory;
    } else {
      result.cpu = runCascade(target, *cascades.cpu);
      result.memory = runCascade(target, *cascades.memory);
    }
  }
  applyFallbacks(target, vendor, result);
  return result;
}

CpuMemoryResult getCpuMemory(const std::string& host, const std::string& community, SnmpVendor vendor,
                             const SnmpOptions& options) {
  return queryCpuMemory(v2cTarget(host, community, options), vendor);
}

CpuMemoryResult getCpuMemoryV3(const std::string& host, const SnmpV3Credentials& credentials, SnmpVendor vendor,
                               const SnmpOptions& options) {
  return queryCpuMemory(v3Target(host, credentials, options), vendor);
}

SnmpResult queryUcdStats(const SnmpTarget& target) {
  std::vector<Oid> oids;
  for (std::string_view o : kUcdStats) oids.push_back(oidOf(o));
  // All eight OIDs go in one request; the success line is logged, but a failure is returned
  // silently.
  SnmpResult r = targetGet(target, oids);
  if (r.success)
    util::consolef("{} UCD-SNMP-MIB query successful for {} - got {} values", versionTag(target), target.host,
                   r.varBinds.size());
  return r;
}

SnmpResult getUcdStats(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryUcdStats(v2cTarget(host, community, options));
}

SnmpResult getUcdStatsV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options) {
  return queryUcdStats(v3Target(host, credentials, options));
}

// These two walk helpers build only version 2c targets.
SnmpResult walkHrProcessorLoad(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return targetWalk(v2cTarget(host, community, options), oidOf(kHrProcessorLoad));
}

SnmpResult walkHrStorage(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return targetWalk(v2cTarget(host, community, options), oidOf(kHrStorageTable));
}

}  // namespace snmp::queries
