// Capability probing. Each attempt is one request (or one walk) per OID, strictly in
// sequence, so a silent device costs one full time-out per request; the caller's options
// decide how long that is. CPU figures are read by the probe's parse method over both
// versions, so what is logged and printed is the load the poller will later read.
#include "snmp/capabilities/capability_probing.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "snmp/capabilities/capability_probes.hpp"
#include "snmp/store/capabilities.hpp"
#include "util/console.hpp"

namespace snmp::capabilities {
namespace {

using queries::SnmpTarget;
using Clock = std::chrono::steady_clock;

// Milliseconds since `start` on the steady clock, so a wall-clock change during a probe cannot
// skew the timing written to the discovery log.
std::int64_t elapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The noSuchObject and noSuchInstance exception values count as no answer, so the readers below
// pass over them and keep looking at later varbinds.
bool isSkipped(const VarBind& vb) {
  return vb.value.kind() == svkNoSuchObject || vb.value.kind() == svkNoSuchInstance;
}
// A result counts only if the request succeeded and brought back at least one varbind; a
// successful but empty walk is treated as no answer.
bool isUsable(const SnmpResult& r) { return r.success && !r.varBinds.empty(); }

// A table candidate is walked from `oid`, and a scalar candidate is fetched with a single GET of
// that one OID.
SnmpResult request(const SnmpTarget& target, const Oid& oid, bool walk) {
  return walk ? queries::targetWalk(target, oid, 1000) : queries::targetGet(target, {oid});
}

// "1 Min (" then digits and points, truncated; a run that is no number fails the attempt.
std::int64_t oneMinuteLoad(const std::string& text) {
  static constexpr std::string_view kMark = "1 Min (";
  const auto p = text.find(kMark);
  // Text that has "1 Min" but not "1 Min (" yields -1, so the CPU reader moves on to the next
  // varbind instead of failing.
  if (p == std::string::npos) return -1;
  std::size_t e = p + kMark.size();
  while (e < text.size() && ((text[e] >= '0' && text[e] <= '9') || text[e] == '.')) ++e;
  // For "5 Sec (3%), 1 Min (12.7%)" the run stops at '%', giving "12.7".
  const std::string number = text.substr(p + kMark.size(), e - p - kMark.size());
  // An empty run, as in "1 Min (%)", also reads as no figure.
  if (number.empty()) return -1;
  char* end = nullptr;
  const double x = std::strtod(number.c_str(), &end);
  // A run such as "1.2.3" or "." fails because strtod does not consume it all. The 9.2e18 bound
  // keeps the cast below inside the int64 range.
  if (end != number.c_str() + number.size() || x >= 9.2e18)
    throw std::invalid_argument("Cannot read \"" + number + "\" as a number");
  // Truncation, not rounding: "12.7" gives 12.
  return static_cast<std::int64_t>(std::trunc(x));
}

// The load of a CPU answer by the probe's parse method; -1 when there is none.
std::int64_t cpuLoad(const std::vector<VarBind>& varBinds, const std::string& method) {
  // With `table_avg` every varbind counts; the other methods stop at the first usable one.
  if (method == "table_avg") {
    // Every figure in 0..100 counts; the exception kinds read -1 and drop out.
    std::int64_t sum = 0, count = 0;
    for (const VarBind& vb : varBinds) {
      const std::int64_t v = valueAsInt(vb.value);
      if (v >= 0 && v <= 100) sum += v, ++count;
    }
    // Integer division truncates: readings 10, 20, noSuchInstance and 150 leave 10 and 20, so the
    // result is 15. With no reading in range the result is -1.
    return count > 0 ? sum / count : -1;
  }
  std::int64_t cpu = -1;
  for (const VarBind& vb : varBinds) {
    if (isSkipped(vb)) continue;
    // An idle figure of 97 becomes a load of 3; an idle figure outside 0..100 leaves `cpu`
    // unchanged.
    if (method == "idle_to_usage") {
      const std::int64_t idle = valueAsInt(vb.value);
      if (idle >= 0 && idle <= 100) cpu = 100 - idle;
    } else if (method == "string_parse_1min") {
      const std::string text = valueText(vb.value);
      // This can throw std::invalid_argument, which the caller records as the attempt's error.
      if (text.find("1 Min") != std::string::npos) cpu = oneMinuteLoad(text);
    } else {
      // The raw value is taken as is, even above 100. Because the loop stops at any non-negative
      // value, a reading of 150 ends the search and the caller then rejects it.
      cpu = valueAsInt(vb.value);
    }
    if (cpu >= 0) break;
  }
  return cpu;
}

// One memory reading: `value` holds the last integer read (-1 if none), and `ok` says whether it
// passed the floor.
struct Figure {
  std::int64_t value = -1;
  bool ok = false;
};

// One memory figure: the first reading above `floor` (0 for totals, -1 for free and used)
// decides; otherwise the last reading taken stays.
Figure memoryFigure(const SnmpTarget& target, const Oid& oid, bool walk, std::int64_t floor) {
  Figure f;
  // A probe without this OID sends no request and reports not ok.
  if (oid.empty()) return f;
  const SnmpResult r = request(target, oid, walk);
  if (!isUsable(r)) return f;
  for (const VarBind& vb : r.varBinds) {
    if (isSkipped(vb)) continue;
    f.value = valueAsInt(vb.value);
    // With floor 0 a total must be positive; with floor -1 a free or used figure of 0 is accepted.
    if (f.value > floor) {
      f.ok = true;
      break;
    }
  }
  return f;
}

// Prefix for the console lines, chosen by the target's protocol version.
std::string_view tag(const SnmpTarget& t) { return t.v3 ? "[Discovery V3]" : "[Discovery]"; }

}  // namespace

std::int64_t valueAsInt(const SnmpValue& value) {
  switch (value.kind()) {
    case svkInteger: return value.intVal();
    case svkCounter32:
    case svkGauge32:
    case svkTimeTicks: return value.uint32Val();
    case svkCounter64:
      // Refusing values above INT64_MAX keeps the cast below from wrapping to a negative number,
      // which callers would read as "no value".
      if (value.uint64Val() > static_cast<std::uint64_t>(INT64_MAX)) throw std::out_of_range("value out of range");
      return static_cast<std::int64_t>(value.uint64Val());
    default: return -1;
  }
}

std::string valueText(const SnmpValue& value) {
  // Strings keep their raw bytes, so text parsing sees exactly what the device sent.
  return value.kind() == svkString ? value.strVal() : valueToString(value);
}

CpuProbeResult probeCpuOn(store::SnmpDatabase& store, std::int64_t deviceId, const SnmpTarget& target,
                          const std::string& vendor) {
  // Candidates are tried in the order the vendor's list gives them; an empty list logs nothing and
  // returns not found.
  const std::vector<CpuProbe> probes = selectCpuProbes(vendor);
  if (target.v3) util::consolef("[Discovery V3] Probing CPU for device {} ({})", deviceId, vendor);
  else util::consolef("[Discovery] Probing CPU for device {} ({}) - {} probes to try", deviceId, vendor, probes.size());
  CpuProbeResult result;
  for (const CpuProbe& probe : probes) {
    // The timer covers the request and the parsing of its answer.
    const auto start = Clock::now();
    // A fresh log entry for each candidate, so failed attempts are recorded with their own OID and
    // time.
    store::DiscoveryProbe log{.metricType = "cpu", .oidTried = probe.oidText};
    try {
      const SnmpResult r = request(target, probe.oid, probe.isTable);
      // An unusable answer counts as -1 and never reaches the parser.
      const std::int64_t cpu = isUsable(r) ? cpuLoad(r.varBinds, probe.parseMethod) : -1;
      if (cpu >= 0 && cpu <= 100) {
        // `result` is set only here, so a later failing candidate cannot overwrite an earlier
        // success.
        result = {probe.oidText, probe.parseMethod, true};
        log.success = true;
        log.responseValue = std::to_string(cpu);
        util::consolef("{} ✅ CPU found: {} = {}%", tag(target), probe.description, cpu);
      }
    } catch (const std::exception& e) {
      // Errors from the request, from valueAsInt or from the 1-minute parser end only this
      // candidate; the loop goes on to the next one.
      log.errorMessage = e.what();
    }
    log.probeTimeMs = elapsedMs(start);
    // The log is written before the early return, so the winning attempt is recorded too.
    store::logDiscoveryProbe(store, deviceId, log);
    if (result.found) return result;
  }
  // The version 3 form prints no failure line.
  if (!target.v3) util::consoleLine("[Discovery] ❌ No working CPU OID found");
  return result;
}

MemoryProbeResult probeMemoryOn(store::SnmpDatabase& store, std::int64_t deviceId, const SnmpTarget& target,
                                const std::string& vendor) {
  const std::vector<MemoryProbe> probes = selectMemoryProbes(vendor);
  if (target.v3) util::consolef("[Discovery V3] Probing Memory for device {} ({})", deviceId, vendor);
  else
    util::consolef("[Discovery] Probing Memory for device {} ({}) - {} probes to try", deviceId, vendor,
                   probes.size());
  MemoryProbeResult result;
  for (const MemoryProbe& probe : probes) {
    const auto start = Clock::now();
    // Version 3 logs only the total OID; version 2c logs total and free joined by '|'.
    store::DiscoveryProbe log{.metricType = "memory",
                              .oidTried = target.v3 ? probe.totalOidText
                                                    : probe.totalOidText + "|" + probe.freeOidText};
    try {
      // A failed total does not stop the free and used requests.
      const Figure total = memoryFigure(target, probe.totalOid, probe.isTable, 0);
      const Figure free = memoryFigure(target, probe.freeOid, false, -1);
      const Figure used = memoryFigure(target, probe.usedOid, false, -1);
      // With a total, either free or used is enough. Without one, both are needed, or used alone
      // when the method is "percentage". For example, total failed, free failed, used 45 with
      // "percentage" passes.
      const bool ok = total.ok ? (free.ok || used.ok)
                               : ((free.ok && used.ok) || (used.ok && probe.parseMethod == "percentage"));
      if (ok) {
        result = {probe.totalOidText, probe.freeOidText, probe.usedOidText, probe.parseMethod, true};
        log.success = true;
        // Figures that were never read appear as -1 in the logged text.
        log.responseValue =
            "total=" + std::to_string(total.value) + " free=" + std::to_string(free.value) + " used=" + std::to_string(used.value);
        if (target.v3) {
          util::consolef("[Discovery V3] ✅ Memory found: {}", probe.description);
        } else {
          util::consolef("[Discovery] ✅ Memory found: {}", probe.description);
          util::consolef("[Discovery]    Total={} Free={} Used={}", total.value, free.value, used.value);
        }
      }
    } catch (const std::exception& e) {
      log.errorMessage = e.what();
    }
    // Every candidate is timed and logged, whether it succeeded, failed or threw.
    log.probeTimeMs = elapsedMs(start);
    store::logDiscoveryProbe(store, deviceId, log);
    if (result.found) return result;
  }
  if (!target.v3) util::consoleLine("[Discovery] ❌ No working Memory OIDs found");
  return result;
}

CpuProbeResult probeCpu(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                        const std::string& community, const std::string& vendor, const SnmpOptions& options) {
  // The public forms only build a target of the right version and delegate.
  return probeCpuOn(store, deviceId, queries::v2cTarget(ip, community, options), vendor);
}
CpuProbeResult probeCpuV3(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                          const SnmpV3Credentials& credentials, const std::string& vendor, const SnmpOptions& options) {
  return probeCpuOn(store, deviceId, queries::v3Target(ip, credentials, options), vendor);
}
MemoryProbeResult probeMemory(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                              const std::string& community, const std::string& vendor, const SnmpOptions& options) {
  return probeMemoryOn(store, deviceId, queries::v2cTarget(ip, community, options), vendor);
}
MemoryProbeResult probeMemoryV3(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                                const SnmpV3Credentials& credentials, const std::string& vendor,
                                const SnmpOptions& options) {
  return probeMemoryOn(store, deviceId, queries::v3Target(ip, credentials, options), vendor);
}

InterfaceProbeResult probeInterfaceCounters(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                                            const std::string& community, const SnmpOptions& options) {
  // Parsed once, on the first call, and reused after that.
  static const Oid kIfHcInOctets = parseOid("1.3.6.1.2.1.31.1.1.1.6");
  static const Oid kIfInOctets = parseOid("1.3.6.1.2.1.2.2.1.10");
  const SnmpTarget target = queries::v2cTarget(ip, community, options);
  // One timer for both attempts, so a 32-bit success also counts the time spent on the HC walk.
  const auto start = Clock::now();
  const auto logSuccess = [&](const Oid& oid, std::string value) {
    store::logDiscoveryProbe(store, deviceId,
                             {.metricType = "interface", .oidTried = oidToString(oid), .success = true,
                              .responseValue = std::move(value), .probeTimeMs = elapsedMs(start)});
  };
  try {
    const SnmpResult hc = queries::targetWalk(target, kIfHcInOctets, 1000);
    // A single Counter64 varbind anywhere in the walk is enough to report HC support.
    if (hc.success)
      for (const VarBind& vb : hc.varBinds)
        if (vb.value.kind() == svkCounter64) {
          util::consoleLine("[Discovery] ✅ Interface: 64-bit HC counters supported");
          logSuccess(kIfHcInOctets, "HC counters");
          return {"if_hc_mib", true, true};
        }
  } catch (const std::exception&) {
  }
  // An HC walk that failed, threw or returned no Counter64 falls through to the 32-bit table.
  try {
    if (isUsable(queries::targetWalk(target, kIfInOctets, 1000))) {
      util::consoleLine("[Discovery] ✅ Interface: Standard 32-bit counters");
      logSuccess(kIfInOctets, "32-bit counters");
      return {"if_mib", false, true};
    }
  } catch (const std::exception&) {
  }
  util::consoleLine("[Discovery] ❌ No interface counters found");
  // Failures are not logged; the default result has method "if_mib", no HC and found false.
  return {};
}

}  // namespace snmp::capabilities
