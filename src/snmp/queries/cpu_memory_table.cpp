// Where each vendor publishes CPU load and memory figures, as cascades of steps. Version 2c
// and version 3 ask different things in a different order for the same vendor; both are
// kept as the devices in the field were found to answer them. The rows are not read here:
// the poller's per-vendor parsers expect exactly these objects in these slots.
#include <fmt/format.h>

#include "snmp/queries/cpu_memory_cascade.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"

namespace snmp::queries {
namespace {

// HOST-RESOURCES-MIB roots shared by the vendor fallbacks; the version 2c cascades walk the
// storage table root, the version 3 branches the entry root beneath it.
constexpr std::string_view kHrProcessorLoad = "1.3.6.1.2.1.25.3.3.1.2";
constexpr std::string_view kHrStorageTable = "1.3.6.1.2.1.25.2.3";
constexpr std::string_view kHrStorageEntry = "1.3.6.1.2.1.25.2.3.1";

// Builders for the request rows below; a GET sends all its OIDs in one request, and a walk carries
// its single root as the only OID.
CascadeRequest get(std::vector<std::string_view> oids) { return {.kind = CascadeRequest::get, .oids = std::move(oids)}; }
CascadeRequest walk(std::string_view root) { return {.kind = CascadeRequest::walk, .oids = {root}}; }
// Keeps only the address of a cascade; every cascade here is a namespace-scope constant, so the
// pointer stays valid for every run.
CascadeRequest sub(const Cascade& c) { return {.kind = CascadeRequest::cascade, .subCascade = &c}; }

// UCD-SNMP-MIB memory scalars, asked together in one GET by both Mellanox fallbacks, where their
// rows are appended after the processor rows.
const std::vector<std::string_view> kUcdMemory = {"1.3.6.1.4.1.2021.4.5.0", "1.3.6.1.4.1.2021.4.6.0",
                                                  "1.3.6.1.4.1.2021.4.11.0", "1.3.6.1.4.1.2021.4.15.0",
                                                  "1.3.6.1.4.1.2021.4.14.0"};

// ---- step tests ---------------------------------------------------------------------------

bool firstAnswered(const Answers& a) { return isAnswered(a[0]); }
// These three tests read only the first answer; a step's later requests are still sent but cannot
// make it pass.
bool firstUsable(const Answers& a) { return hasUsableValue(a[0]); }
bool firstPositive(const Answers& a) { return hasPositiveValue(a[0]); }
// Passes when any answer succeeded with at least one row, exception rows included.
bool anyAnswered(const Answers& a) {
  for (const SnmpResult& r : a)
    if (isAnswered(r)) return true;
  return false;
}
// Passes on success alone, so a HOST-RESOURCES fallback step passes when one walk succeeded with
// no rows, and the cascade then returns a result that may hold none.
bool anySucceeded(const Answers& a) {
  for (const SnmpResult& r : a)
    if (r.success) return true;
  return false;
}
// Two conditions because the merge always reports success: one walk must have returned rows, and
// one merged row must not be an exception. Two walks answering only noSuchObject fail.
bool juniperEx(const Answers& a) { return anyAnswered(a) && hasUsableValue(mergedResult(a)); }
// The integer CPU object (.4.9.0) must itself be there; memory rows alone are not enough.
bool dellIntegerCpu(const Answers& a) {
  // Only the first answer is scanned, by OID suffix, so .4.1.0 or .4.2.0 answering without .4.9.0
  // fails the step and the string CPU step is tried next.
  if (!a[0].success) return false;
  for (const VarBind& vb : a[0].varBinds)
    if (util::endsWith(oidToString(vb.oid), ".4.9.0") && vb.value.kind() != svkNoSuchObject &&
        vb.value.kind() != svkNoSuchInstance)
      return true;
  return false;
}
// Only the first two walks decide; the step fails when both failed or gave only exception rows.
// The third walk's rows still join the step result through mergedResult.
bool extremeAlternative(const Answers& a) {
  if (!a[0].success && !a[1].success) return false;
  return hasUsableValue(mergedResult({a[0], a[1]}));
}

// ---- steps that do not fit the columns ----------------------------------------------------

// HOST-RESOURCES processor load with UCD-SNMP-MIB memory, else HOST-RESOURCES storage.
std::optional<SnmpResult> mellanoxHostResources(const SnmpTarget& target) {
  // Runs as the last Mellanox step. It yields nothing, letting the cascade fail, only when the
  // processor walk failed and the UCD GET gave no usable row. Otherwise the result succeeds with
  // processor rows first, then the UCD rows if usable, else the storage rows.
  util::consoleLine("[SNMP] Mellanox specific OIDs not available, using HOST-RESOURCES + UCD-SNMP-MIB...");
  const SnmpResult processors = targetWalk(target, oidOf(kHrProcessorLoad));
  const SnmpResult ucd = targetGet(target, oidsOf(kUcdMemory));
  if (!processors.success && !hasUsableValue(ucd)) return std::nullopt;
  SnmpResult result;
  result.success = true;
  if (processors.success) result.varBinds = processors.varBinds;
  if (hasUsableValue(ucd)) {
    result.varBinds.insert(result.varBinds.end(), ucd.varBinds.begin(), ucd.varBinds.end());
    util::consoleLine("[SNMP] Mellanox HOST-RESOURCES CPU + UCD-SNMP-MIB memory succeeded");
    return result;
  }
  // The storage walk is sent only when UCD had no usable row; its failure still returns the
  // result, which may then hold only processor rows or no rows at all.
  const SnmpResult storage = targetWalk(target, oidOf(kHrStorageTable));
  if (storage.success) result.varBinds.insert(result.varBinds.end(), storage.varBinds.begin(), storage.varBinds.end());
  util::consolef("[SNMP] Mellanox HOST-RESOURCES-MIB succeeded: {} total values", result.varBinds.size());
  return result;
}

// Writes both slots itself and ends the branch. The cpu slot gets the processor walk, failed or
// not. With usable UCD rows, memory gets them and cpu gets them appended after its processor rows;
// otherwise memory gets the storage walk.
void mellanoxV3Fallback(const SnmpTarget& target, CpuMemoryResult& result) {
  result.cpu = targetWalk(target, oidOf(kHrProcessorLoad));
  const SnmpResult ucd = targetGet(target, oidsOf(kUcdMemory));
  if (hasUsableValue(ucd)) {
    result.memory = ucd;
    result.cpu.varBinds.insert(result.cpu.varBinds.end(), ucd.varBinds.begin(), ucd.varBinds.end());
    util::consoleLine("[SNMP V3] Mellanox using HOST-RESOURCES CPU + UCD-SNMP-MIB memory");
  } else {
    result.memory = targetWalk(target, oidOf(kHrStorageTable));
  }
}

// ---- version 2c ---------------------------------------------------------------------------

const Cascade kCiscoCpu = {
    .name = "Cisco CPU",
    .steps = {{.requests = {get({"1.3.6.1.4.1.9.2.1.56.0", "1.3.6.1.4.1.9.2.1.57.0", "1.3.6.1.4.1.9.2.1.58.0"})}}},
};

// Single-step cascades like this one and kCiscoCpu have no test, so their step always passes and
// returns the first answer whether it failed or not; no failure text is ever used.
const Cascade kCiscoMemory = {
    .name = "Cisco memory",
    .steps = {{.requests = {walk("1.3.6.1.4.1.9.9.48.1.1")}}},
};

// Only the EX step keeps its merged rows on failure. So when the HOST-RESOURCES step also fails,
// the failure result carries the EX rows, possibly only exception rows, under the Juniper error
// text.
const Cascade kJuniper = {
    .name = "Juniper",
    .steps =
        {
            {.before = "[SNMP] Trying Juniper jnxOperatingTable...",
             .requests = {walk("1.3.6.1.4.1.2636.3.1.13.1")},
             .test = firstUsable,
             .onPass = "[SNMP] Juniper jnxOperatingTable succeeded: {0} values"},
            {.before = "[SNMP] Trying Juniper EX jnxExVirtualChassisMemberTable...",
             .requests = {walk("1.3.6.1.4.1.2636.3.40.1.4.1.1.1.7"), walk("1.3.6.1.4.1.2636.3.40.1.4.1.1.1.8")},
             .test = juniperEx,
             .result = mergedResult,
             .onPass = "[SNMP] Juniper EX OIDs succeeded: {0} values",
             .rowsStayOnFailure = true},
            {.before = "[SNMP] Trying HOST-RESOURCES-MIB fallback for Juniper...",
             .requests = {walk(kHrProcessorLoad), walk(kHrStorageTable)},
             .test = anySucceeded,
             .result = mergedResult,
             .onPass = "[SNMP] Juniper HOST-RESOURCES-MIB succeeded: {0} values"},
        },
    .failure = "Juniper CPU/Memory OIDs not supported on this device",
    .closing = "[SNMP] All Juniper OIDs failed",
};

// Three ScreenOS scalars in one untested GET, returned as answered.
const Cascade kScreenos = {
    .name = "ScreenOS",
    .steps = {{.requests = {get({"1.3.6.1.4.1.3224.16.1.2.0", "1.3.6.1.4.1.3224.16.2.1.0", "1.3.6.1.4.1.3224.16.2.2.0"})}}},
};

// One CPU scalar; memory comes from kHpMemory, run as a separate cascade.
const Cascade kHpCpu = {
    .name = "HP CPU",
    .steps = {{.requests = {get({"1.3.6.1.4.1.11.2.14.11.5.1.9.6.1.0"})}}},
};

// The first three steps need a row above 0, so zero, string or exception rows move on to the next
// source. The storage step is untested and always passes, printing onPassEmpty when its walk
// failed or was empty. This cascade never reaches its end and needs no failure text.
const Cascade kHpMemory = {
    .name = "HP memory",
    .steps =
        {
            {.before = "[SNMP] HP: Trying hpLocalMem OIDs...",
             .requests = {get({"1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.5.1", "1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.6.1"})},
             .test = firstPositive,
             .onPass = "[SNMP] HP: hpLocalMem returned data: {1}"},
            {.before = "[SNMP] HP: Trying HP-ICF-SYSTEM-MIB OIDs...",
             .requests = {get({"1.3.6.1.4.1.11.2.14.11.1.2.9.1.3.1", "1.3.6.1.4.1.11.2.14.11.1.2.9.1.4.1"})},
             .test = firstPositive,
             .onPass = "[SNMP] HP: HP-ICF-SYSTEM-MIB returned data: {1}"},
            {.before = "[SNMP] HP: Walking HP global memory table...",
             .requests = {walk("1.3.6.1.4.1.11.2.14.11.5.1.1.2")},
             .test = firstPositive,
             .onPass = "[SNMP] HP: Global memory table returned data: {1}"},
            {.before = "[SNMP] HP: Trying HOST-RESOURCES-MIB (hrStorageTable)...",
             .requests = {walk(kHrStorageTable)},
             .onPass = "[SNMP] HP: HOST-RESOURCES-MIB returned {0} entries",
             .onPassEmpty = "[SNMP] HP: HOST-RESOURCES-MIB failed or empty"},
        },
};

// Aruba CPU and memory scalars in one untested GET, returned as answered.
const Cascade kAruba = {
    .name = "Aruba",
    .steps = {{.requests = {get({"1.3.6.1.4.1.14823.2.2.1.1.1.9.0", "1.3.6.1.4.1.14823.2.2.1.1.1.11.0"})}}},
};

// Integer CPU, then string CPU, then a legacy object, then HOST-RESOURCES. The legacy step merges
// its single answer, which keeps its rows but clears the error text and time; its test already
// required success.
const Cascade kDell = {
    .name = "Dell",
    .steps =
        {
            {.before = "[SNMP] Trying Dell Networking OIDs...",
             .requests = {get({"1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.9.0",
                               "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.1.0",
                               "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.2.0"})},
             .test = dellIntegerCpu,
             .onPass = "[SNMP] Dell Networking integer CPU OID succeeded"},
            {.before = "[SNMP] Trying Dell PowerConnect string CPU OID...",
             .requests = {get({"1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.4.0",
                               "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.2.0",
                               "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.1.0"})},
             .test = firstUsable,
             .onPass = "[SNMP] Dell PowerConnect OIDs succeeded: {0} values"},
            {.before = "[SNMP] Trying Dell PowerConnect legacy OIDs...",
             .requests = {get({"1.3.6.1.4.1.674.10895.3000.1.2.100.1.0"})},
             .test = firstUsable,
             .result = mergedResult,
             .onPass = "[SNMP] Dell PowerConnect legacy CPU OID succeeded"},
            {.before = "[SNMP] Dell specific OIDs failed, trying HOST-RESOURCES-MIB...",
             .requests = {walk(kHrProcessorLoad), walk(kHrStorageTable)},
             .test = anySucceeded,
             .result = mergedResult,
             .onPass = "[SNMP] Dell HOST-RESOURCES-MIB succeeded: {0} total values"},
        },
    .failure = "Dell CPU/Memory OIDs not supported",
    .closing = "[SNMP] All Dell OIDs failed",
};

// Arista objects in one untested GET; the answer is returned as is.
const Cascade kArista = {
    .name = "Arista",
    .steps = {{.requests = {get({"1.3.6.1.4.1.30065.3.15.1.1", "1.3.6.1.4.1.30065.3.12.1.0", "1.3.6.1.4.1.30065.3.12.2.0"})}}},
};

// Two vendor GETs, each decided by its first answer, then mellanoxHostResources. Only its nullopt
// brings this cascade to the failure text, and keptRows is then empty.
const Cascade kMellanox = {
    .name = "Mellanox",
    .steps =
        {
            {.before = "[SNMP] Trying Mellanox vendor OIDs...",
             .requests = {get({"1.3.6.1.4.1.33049.2.3.1.1.0", "1.3.6.1.4.1.33049.2.3.2.1.0", "1.3.6.1.4.1.33049.2.3.2.2.0"})},
             .test = firstUsable,
             .onPass = "[SNMP] Mellanox vendor OIDs succeeded: {0} values"},
            {.before = "[SNMP] Mellanox vendor OIDs not available, trying Onyx-specific OIDs...",
             .requests = {get({"1.3.6.1.4.1.33049.1.1.1.1.0", "1.3.6.1.4.1.33049.1.1.1.2.0"})},
             .test = firstUsable,
             .onPass = "[SNMP] Mellanox Onyx OIDs succeeded: {0} values"},
            {.code = mellanoxHostResources},
        },
    .failure = "Mellanox CPU/Memory OIDs not supported",
    .closing = "[SNMP] All Mellanox OIDs failed",
};

// The first step's memory walk is an afterPass request, sent only once the CPU walk had a usable
// row. It becomes answer 1, which {3} counts and mergedResult appends after the CPU rows. For
// example, 2 CPU rows and 3 memory rows print "2 CPU entries, 3 mem entries" and return 5 rows.
const Cascade kExtreme = {
    .name = "Extreme",
    .steps =
        {
            {.before = "[SNMP] Trying Extreme Networks newer OIDs...",
             .requests = {walk("1.3.6.1.4.1.1916.1.32.1.4.1.9")},
             .test = firstUsable,
             .afterPass = {walk("1.3.6.1.4.1.1916.1.32.2.2.1.4")},
             .result = mergedResult,
             .onPass = "[SNMP] Extreme newer OIDs succeeded: {2} CPU entries, {3} mem entries"},
            {.before = "[SNMP] Extreme newer OIDs failed, trying legacy OIDs...",
             .requests = {get({"1.3.6.1.4.1.1916.1.1.1.31.0", "1.3.6.1.4.1.1916.1.1.1.30.0", "1.3.6.1.4.1.1916.1.1.1.29.0"})},
             .test = firstUsable,
             .onPass = "[SNMP] Extreme legacy OIDs succeeded: {0} values"},
            {.before = "[SNMP] Extreme legacy failed, trying alternative table OIDs...",
             .requests = {walk("1.3.6.1.4.1.1916.1.32.1.4.1.5"), walk("1.3.6.1.4.1.1916.1.32.2.2.1.2"),
                          walk("1.3.6.1.4.1.1916.1.32.2.2.1.3")},
             .test = extremeAlternative,
             .result = mergedResult,
             .onPass = "[SNMP] Extreme alternative OIDs got: {0} total values"},
            {.before = "[SNMP] Extreme specific OIDs failed, trying HOST-RESOURCES-MIB...",
             .requests = {walk(kHrProcessorLoad), walk(kHrStorageTable)},
             .test = anySucceeded,
             .result = mergedResult,
             .onPass = "[SNMP] Extreme HOST-RESOURCES-MIB succeeded: {0} total values"},
        },
    .failure = "Extreme Networks CPU/Memory OIDs not supported",
    .closing = "[SNMP] All Extreme OIDs failed",
};

// firstAnswered lets exception rows pass, so a device answering noSuchObject to the standard
// objects ends at the first step with those rows. No closing line is set, and a failure carries no
// rows.
const Cascade kUbiquiti = {
    .name = "Ubiquiti",
    .steps =
        {
            {.before = "[SNMP] Trying Ubiquiti OIDs...",
             .requests = {get({"1.3.6.1.4.1.41112.1.4.1.1.0", "1.3.6.1.4.1.41112.1.4.1.2.0", "1.3.6.1.4.1.41112.1.4.1.3.0"})},
             .test = firstAnswered,
             .onPass = "[SNMP] Ubiquiti standard OIDs succeeded: {0} values"},
            {.before = "[SNMP] Ubiquiti standard OIDs failed, trying EdgeSwitch OIDs...",
             .requests = {get({"1.3.6.1.4.1.41112.1.2.6.1.0", "1.3.6.1.4.1.41112.1.2.6.2.0", "1.3.6.1.4.1.41112.1.2.6.3.0"})},
             .test = firstAnswered,
             .onPass = "[SNMP] EdgeSwitch OIDs succeeded: {0} values"},
        },
    .failure = "Ubiquiti CPU/Memory OIDs not supported",
};

// The table walk and the scalar GET are merged, and either one answering, even with exception
// rows, passes the step.
const Cascade kBrocade = {
    .name = "Brocade",
    .steps =
        {
            {.before = "[SNMP] Trying Brocade OIDs...",
             .requests = {walk("1.3.6.1.4.1.1991.1.1.2.11.1.1.4"),
                          get({"1.3.6.1.4.1.1991.1.1.2.1.54.0", "1.3.6.1.4.1.1991.1.1.2.1.55.0"})},
             .test = anyAnswered,
             .result = mergedResult,
             .onPass = "[SNMP] Brocade ICX OIDs succeeded"},
            {.before = "[SNMP] ICX OIDs failed, trying FC switch OIDs...",
             .requests = {get({"1.3.6.1.4.1.1588.2.1.1.1.26.1.0", "1.3.6.1.4.1.1588.2.1.1.1.26.6.0"})},
             .test = firstAnswered,
             .onPass = "[SNMP] Brocade FC OIDs succeeded: {0} values"},
        },
    .failure = "Brocade CPU/Memory OIDs not supported",
};

// Scalars first, then a sensor table walk; both tests take exception rows as answers.
const Cascade kAvaya = {
    .name = "Avaya",
    .steps =
        {
            {.before = "[SNMP] Trying Avaya OIDs...",
             .requests = {get({"1.3.6.1.4.1.2272.1.1.20.0", "1.3.6.1.4.1.2272.1.1.71.0"})},
             .test = firstAnswered,
             .onPass = "[SNMP] Avaya ERS OIDs succeeded: {0} values"},
            {.before = "[SNMP] ERS OIDs failed, trying Entity sensor OIDs...",
             .requests = {walk("1.3.6.1.4.1.6889.2.1.11.1.1.1.3")},
             .test = firstAnswered,
             .onPass = "[SNMP] Avaya sensor OIDs succeeded: {0} values"},
        },
    .failure = "Avaya CPU/Memory OIDs not supported",
};

// Announced with a before line but untested, so the step always passes; no pass line is printed,
// since onPass and onPassEmpty are empty.
const Cascade kPaloalto = {
    .name = "Palo Alto",
    .steps = {{.before = "[SNMP] Trying Palo Alto OIDs...",
               .requests = {get({"1.3.6.1.4.1.25461.2.1.2.3.1.0", "1.3.6.1.4.1.25461.2.1.2.3.2.0",
                                 "1.3.6.1.4.1.25461.2.1.2.3.6.0"})}}},
};

// FortiGate objects, then FortiSwitch objects, each decided only by whether the first GET answered
// with rows.
const Cascade kFortinet = {
    .name = "Fortinet",
    .steps =
        {
            {.before = "[SNMP] Trying Fortinet OIDs...",
             .requests = {get({"1.3.6.1.4.1.12356.101.4.1.3.0", "1.3.6.1.4.1.12356.101.4.1.4.0",
                               "1.3.6.1.4.1.12356.101.4.1.5.0"})},
             .test = firstAnswered,
             .onPass = "[SNMP] Fortinet FortiGate OIDs succeeded: {0} values"},
            {.before = "[SNMP] FortiGate OIDs failed, trying FortiSwitch OIDs...",
             .requests = {get({"1.3.6.1.4.1.12356.106.4.1.2.0", "1.3.6.1.4.1.12356.106.4.1.4.0"})},
             .test = firstAnswered,
             .onPass = "[SNMP] FortiSwitch OIDs succeeded: {0} values"},
        },
    .failure = "Fortinet CPU/Memory OIDs not supported",
};

// Untested single step; the GET is returned whatever it held.
const Cascade kCheckpoint = {
    .name = "Check Point",
    .steps = {{.before = "[SNMP] Trying Check Point OIDs...",
               .requests = {get({"1.3.6.1.4.1.2620.1.6.7.2.7.0", "1.3.6.1.4.1.2620.1.6.7.4.3.0",
                                 "1.3.6.1.4.1.2620.1.6.7.4.4.0"})}}},
};

// Same shape as kCheckpoint: announced, untested, returned as answered.
const Cascade kSonicwall = {
    .name = "SonicWall",
    .steps = {{.before = "[SNMP] Trying SonicWall OIDs...",
               .requests = {get({"1.3.6.1.4.1.8741.1.3.1.3.0", "1.3.6.1.4.1.8741.1.3.1.4.0"})}}},
};

// ---- version 3 ----------------------------------------------------------------------------

const Cascade kHpMemoryV3 = {
    .name = "HP memory (v3)",
    .steps =
        {
            {.requests = {get({"1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.5.1", "1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.6.1"})},
             .test = firstPositive,
             .onPass = "[SNMP V3] HP: hpLocalMem OIDs returned data"},
            {.requests = {get({"1.3.6.1.4.1.11.2.14.11.5.1.1.2.2.1.1.5.1", "1.3.6.1.4.1.11.2.14.11.5.1.1.2.2.1.1.6.1"})},
             .test = firstPositive,
             .onPass = "[SNMP V3] HP: HP-ICF-SYSTEM-MIB returned data"},
            {.requests = {walk("1.3.6.1.4.1.11.2.14.11.5.1.1.2.2")},
             .test = firstPositive,
             .onPass = "[SNMP V3] HP: Global memory table returned data"},
            {.before = "[SNMP V3] HP: Falling back to HOST-RESOURCES-MIB for memory",
             .requests = {walk(kHrStorageTable)}},
        },
};

// Default branch for vndDell and vndUnknown. Its one untested step is the last, so it always
// fills: the processor walk goes to cpu and the storage entry walk to memory.
const Branch kV3HostResources = {
    .steps = {{.requests = {walk(kHrProcessorLoad), walk(kHrStorageEntry)}, .fills = {{0, toCpu}, {1, toMemory}}}},
};

// Both requests sit in one step, so a failed CPU GET does not stop the memory walk, and each slot
// gets its own answer.
const Branch kV3Cisco = {
    .steps = {{.requests = {get({"1.3.6.1.4.1.9.2.1.56.0", "1.3.6.1.4.1.9.2.1.57.0", "1.3.6.1.4.1.9.2.1.58.0"}),
                            walk("1.3.6.1.4.1.9.9.48.1.1")},
               .fills = {{0, toCpu}, {1, toMemory}}}},
};

// One walk fills both slots with the same answer.
const Branch kV3Juniper = {
    .steps = {{.requests = {walk("1.3.6.1.4.1.2636.3.1.13.1.8")}, .fills = {{0, toBoth}}}},
};

// ScreenOS scalars fill both slots from one announced, untested GET.
const Branch kV3Screenos = {
    .steps = {{.before = "[SNMP V3] Trying ScreenOS (NetScreen) OIDs...",
               .requests = {get({"1.3.6.1.4.1.3224.16.1.2.0", "1.3.6.1.4.1.3224.16.2.1.0", "1.3.6.1.4.1.3224.16.2.2.0"})},
               .fills = {{0, toBoth}}}},
};

// The memory request is the nested kHpMemoryV3 cascade. Its final untested step always passes, so
// answer 1 is always one of its step results and fills the memory slot.
const Branch kV3Hp = {
    .steps = {{.requests = {get({"1.3.6.1.4.1.11.2.14.11.5.1.9.6.1.0"}), sub(kHpMemoryV3)},
               .fills = {{0, toCpu}, {1, toMemory}}}},
};

// Two separate GETs rather than one, so the CPU answer and the memory answer land in different
// slots.
const Branch kV3Aruba = {
    .steps = {{.requests = {get({"1.3.6.1.4.1.14823.2.2.1.1.1.9.0"}), get({"1.3.6.1.4.1.14823.2.2.1.1.1.11.0"})},
               .fills = {{0, toCpu}, {1, toMemory}}}},
};

// CPU from an Arista walk, memory from the HOST-RESOURCES storage entries, each in its own slot.
const Branch kV3Arista = {
    .steps = {{.requests = {walk("1.3.6.1.4.1.30065.3.15.1.1"), walk(kHrStorageEntry)},
               .fills = {{0, toCpu}, {1, toMemory}}}},
};

// A usable first vendor row fills both slots with the GET. Otherwise the code step runs
// mellanoxV3Fallback, which sets both slots and ends the branch.
const Branch kV3Mellanox = {
    .steps =
        {
            {.before = "[SNMP V3] Trying Mellanox OIDs...",
             .requests = {get({"1.3.6.1.4.1.33049.2.3.1.1.0", "1.3.6.1.4.1.33049.2.3.2.1.0", "1.3.6.1.4.1.33049.2.3.2.2.0"})},
             .test = firstUsable,
             .fills = {{0, toBoth}}},
            {.code = mellanoxV3Fallback},
        },
};

// The memory walk is sent only after the CPU walk answered, and becomes answer 1. If the CPU walk
// fails, the legacy step, being last, fills whatever its two GETs returned: the CPU scalar alone,
// then the two memory scalars.
const Branch kV3Extreme = {
    .steps =
        {
            {.before = "[SNMP V3] Trying Extreme Networks newer OIDs...",
             .requests = {walk("1.3.6.1.4.1.1916.1.32.1.4.1.9")},
             .test = firstAnswered,
             .afterPass = {walk("1.3.6.1.4.1.1916.1.32.2.2.1.4")},
             .fills = {{0, toCpu}, {1, toMemory}}},
            {.before = "[SNMP V3] Extreme newer OIDs failed, trying legacy...",
             .requests = {get({"1.3.6.1.4.1.1916.1.1.1.31.0"}),
                          get({"1.3.6.1.4.1.1916.1.1.1.30.0", "1.3.6.1.4.1.1916.1.1.1.29.0"})},
             .fills = {{0, toCpu}, {1, toMemory}}},
        },
};

// The EdgeSwitch GET is the last step and fills both slots even when it failed.
const Branch kV3Ubiquiti = {
    .steps =
        {
            {.before = "[SNMP V3] Trying Ubiquiti OIDs...",
             .requests = {get({"1.3.6.1.4.1.41112.1.4.1.1.0", "1.3.6.1.4.1.41112.1.4.1.2.0", "1.3.6.1.4.1.41112.1.4.1.3.0"})},
             .test = firstAnswered,
             .fills = {{0, toBoth}}},
            {.requests = {get({"1.3.6.1.4.1.41112.1.2.6.1.0", "1.3.6.1.4.1.41112.1.2.6.2.0", "1.3.6.1.4.1.41112.1.2.6.3.0"})},
             .fills = {{0, toBoth}}},
        },
};

// anySucceeded passes when either request succeeded, even with no rows; the walk then fills cpu
// and the GET fills memory. Otherwise the FC GET fills both slots, failed or not.
const Branch kV3Brocade = {
    .steps =
        {
            {.before = "[SNMP V3] Trying Brocade OIDs...",
             .requests = {walk("1.3.6.1.4.1.1991.1.1.2.11.1.1.4"),
                          get({"1.3.6.1.4.1.1991.1.1.2.1.54.0", "1.3.6.1.4.1.1991.1.1.2.1.55.0"})},
             .test = anySucceeded,
             .fills = {{0, toCpu}, {1, toMemory}}},
            {.requests = {get({"1.3.6.1.4.1.1588.2.1.1.1.26.1.0", "1.3.6.1.4.1.1588.2.1.1.1.26.6.0"})},
             .fills = {{0, toBoth}}},
        },
};

// The scalars fill both slots when the GET returned rows; otherwise the sensor walk fills them as
// answered.
const Branch kV3Avaya = {
    .steps =
        {
            {.before = "[SNMP V3] Trying Avaya OIDs...",
             .requests = {get({"1.3.6.1.4.1.2272.1.1.20.0", "1.3.6.1.4.1.2272.1.1.71.0"})},
             .test = firstAnswered,
             .fills = {{0, toBoth}}},
            {.requests = {walk("1.3.6.1.4.1.6889.2.1.11.1.1.1.3")}, .fills = {{0, toBoth}}},
        },
};

// This and the three branches below are single untested steps whose one GET fills both slots as
// answered.
const Branch kV3Paloalto = {
    .steps = {{.before = "[SNMP V3] Trying Palo Alto OIDs...",
               .requests = {get({"1.3.6.1.4.1.25461.2.1.2.3.1.0", "1.3.6.1.4.1.25461.2.1.2.3.2.0",
                                 "1.3.6.1.4.1.25461.2.1.2.3.6.0"})},
               .fills = {{0, toBoth}}}},
};

const Branch kV3Fortinet = {
    .steps = {{.before = "[SNMP V3] Trying Fortinet OIDs...",
               .requests = {get({"1.3.6.1.4.1.12356.101.4.1.3.0", "1.3.6.1.4.1.12356.101.4.1.4.0",
                                 "1.3.6.1.4.1.12356.101.4.1.5.0"})},
               .fills = {{0, toBoth}}}},
};

const Branch kV3Checkpoint = {
    .steps = {{.before = "[SNMP V3] Trying Check Point OIDs...",
               .requests = {get({"1.3.6.1.4.1.2620.1.6.7.2.7.0", "1.3.6.1.4.1.2620.1.6.7.4.3.0",
                                 "1.3.6.1.4.1.2620.1.6.7.4.4.0"})},
               .fills = {{0, toBoth}}}},
};

const Branch kV3Sonicwall = {
    .steps = {{.before = "[SNMP V3] Trying SonicWall OIDs...",
               .requests = {get({"1.3.6.1.4.1.8741.1.3.1.3.0", "1.3.6.1.4.1.8741.1.3.1.4.0"})},
               .fills = {{0, toBoth}}}},
};

}  // namespace

// Cisco and HP have separate CPU and memory cascades; each other listed vendor has one combined
// cascade. vndUnknown, and any value outside the cases, gets all three pointers null.
VendorCascades v2cCascades(SnmpVendor vendor) {
  switch (vendor) {
    case vndCisco: return {.cpu = &kCiscoCpu, .memory = &kCiscoMemory};
    case vndHp: return {.cpu = &kHpCpu, .memory = &kHpMemory};
    case vndJuniper: return {.combined = &kJuniper};
    case vndScreenos: return {.combined = &kScreenos};
    case vndAruba: return {.combined = &kAruba};
    case vndDell: return {.combined = &kDell};
    case vndArista: return {.combined = &kArista};
    case vndMellanox: return {.combined = &kMellanox};
    case vndExtreme: return {.combined = &kExtreme};
    case vndUbiquiti: return {.combined = &kUbiquiti};
    case vndBrocade: return {.combined = &kBrocade};
    case vndAvaya: return {.combined = &kAvaya};
    case vndPaloalto: return {.combined = &kPaloalto};
    case vndFortinet: return {.combined = &kFortinet};
    case vndCheckpoint: return {.combined = &kCheckpoint};
    case vndSonicwall: return {.combined = &kSonicwall};
    case vndUnknown: break;
  }
  return {};
}

// Dell has no version 3 branch of its own and, like vndUnknown, gets the HOST-RESOURCES branch.
// The returned reference is to a namespace-scope constant.
const Branch& v3Branch(SnmpVendor vendor) {
  switch (vendor) {
    case vndCisco: return kV3Cisco;
    case vndJuniper: return kV3Juniper;
    case vndScreenos: return kV3Screenos;
    case vndHp: return kV3Hp;
    case vndAruba: return kV3Aruba;
    case vndArista: return kV3Arista;
    case vndMellanox: return kV3Mellanox;
    case vndExtreme: return kV3Extreme;
    case vndUbiquiti: return kV3Ubiquiti;
    case vndBrocade: return kV3Brocade;
    case vndAvaya: return kV3Avaya;
    case vndPaloalto: return kV3Paloalto;
    case vndFortinet: return kV3Fortinet;
    case vndCheckpoint: return kV3Checkpoint;
    case vndSonicwall: return kV3Sonicwall;
    case vndUnknown:
    case vndDell: break;
  }
  return kV3HostResources;
}

// Nineteen cascades, kHpMemoryV3 included though it is reached only through kV3Hp; a cascade left
// off this list is not seen by the table tests.
std::vector<const Cascade*> allCascades() {
  return {&kCiscoCpu, &kCiscoMemory, &kJuniper, &kScreenos, &kHpCpu,     &kHpMemory,   &kAruba,
          &kDell,     &kArista,      &kMellanox, &kExtreme, &kUbiquiti,  &kBrocade,    &kAvaya,
          &kPaloalto, &kFortinet,    &kCheckpoint, &kSonicwall, &kHpMemoryV3};
}

// Sixteen branches, the default HOST-RESOURCES one first; a branch left off this list is not seen
// by the table tests.
std::vector<const Branch*> allBranches() {
  return {&kV3HostResources, &kV3Cisco,    &kV3Juniper, &kV3Screenos, &kV3Hp,       &kV3Aruba,
          &kV3Arista,        &kV3Mellanox, &kV3Extreme, &kV3Ubiquiti, &kV3Brocade,  &kV3Avaya,
          &kV3Paloalto,      &kV3Fortinet, &kV3Checkpoint, &kV3Sonicwall};
}

}  // namespace snmp::queries
