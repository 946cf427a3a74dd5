// Resource polling. Capability discovery stores table columns (hrProcessorLoad, a vendor's
// CPU table, the storage table) without an instance; a GET of such an OID only gets an
// exception back. Those OIDs are walked instead, so a device whose discovery found a table
// is read from it rather than falling through to the slower vendor queries.
#include "snmp/monitoring/resource_poll.hpp"

#include <nlohmann/json.hpp>

#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/system_poll.hpp"
#include "snmp/queries/cpu_memory.hpp"
#include "snmp/queries/vendor_detection.hpp"
#include "snmp/store/capabilities.hpp"
#include "snmp/store/poll_results.hpp"

namespace snmp::monitoring {

namespace {

// The walk of one column is bounded by this many requests, so a large table cannot keep a device's
// resource poll going for long.
constexpr std::int64_t kColumnWalkRequests = 200;

// These are the three exception values an agent returns in place of a value; readDiscovered takes
// any of them to mean the OID is a table column and needs a walk.
bool isException(const SnmpValue& v) {
  return v.kind() == svkNoSuchObject || v.kind() == svkNoSuchInstance || v.kind() == svkEndOfMibView;
}

// One GET of the discovered OIDs; each that answers with an exception is walked as a column.
// Empty when the GET itself failed.
std::vector<VarBind> readDiscovered(const queries::SnmpTarget& target, const std::vector<std::string>& texts) {
  std::vector<Oid> oids;
  for (const std::string& t : texts) oids.push_back(parseOid(t));
  const SnmpResult got = queries::targetGet(target, oids);
  // Callers test for an empty vector and skip parsing, so a failed GET leaves the reading at -1 or
  // unobtained and the fallbacks below run.
  if (!got.success) return {};
  std::vector<VarBind> out;
  for (const VarBind& vb : got.varBinds) {
    if (!isException(vb.value)) {
      out.push_back(vb);
      continue;
    }
    // Each varbind that answers with an exception is replaced in place by its walked rows, so the
    // output keeps the order of the requested OIDs.
    const SnmpResult walked = queries::targetWalk(target, vb.oid, kColumnWalkRequests);
    if (walked.success && !walked.varBinds.empty())
      out.insert(out.end(), walked.varBinds.begin(), walked.varBinds.end());
    else
      out.push_back(vb);  // the readings pass exception rows over
  }
  return out;
}

// A memory reading counts as obtained when either figure is known: used = -1 and free = 200
// counts, and so does used = 500 with free = -1.
bool obtained(const queries::MemoryReading& m) { return m.used >= 0 || m.free >= 0; }

}  // namespace

ResourceReading pollResources(SnmpPoller& poller, const util::Json& row) {
  return pollResources(*poller.db, poller.settings(), row);
}

ResourceReading pollResources(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& row) {
  const std::int64_t id = rowInt(row, "id", 0);
  const SnmpVendor vendor = parseVendorName(rowText(row, "vendor", "unknown"));
  const std::string sysDescr = rowText(row, "sys_descr");
  const queries::SnmpTarget target = pollTarget(row, settings, kResourceTimeoutMs);

  ResourceReading r;
  // Without stored capabilities the discovered stage is skipped, and cpu stays -1 for the
  // fallbacks.
  if (const std::optional<store::DeviceCapabilities> caps = store::getDeviceCapabilities(db, id)) {
    if (!caps->cpuOid.empty()) {
      try {
        const std::vector<VarBind> vbs = readDiscovered(target, {caps->cpuOid});
        if (!vbs.empty()) {
          const std::int64_t cpu = queries::parseCpuByMethod(vbs, caps->cpuParseMethod);
          if (cpu >= 0) r.cpu = cpu;
        }
      } catch (const std::exception&) {
        // Any partial result is set back to -1, so the UCD and vendor stages still try the CPU.
        r.cpu = -1;
      }
    }
    std::vector<std::string> memOids;
    // Only the non-empty OIDs go into the single GET; all three texts still reach the parser so it
    // can tell the returned varbinds apart.
    for (const std::string* t : {&caps->memTotalOid, &caps->memFreeOid, &caps->memUsedOid})
      if (!t->empty()) memOids.push_back(*t);
    if (!memOids.empty()) {
      try {
        const std::vector<VarBind> vbs = readDiscovered(target, memOids);
        if (!vbs.empty()) {
          const queries::MemoryReading m = queries::parseDiscoveredMemory(
              vbs, caps->memParseMethod, caps->memTotalOid, caps->memFreeOid, caps->memUsedOid);
          if (obtained(m)) r.memory = m;
        }
      } catch (const std::exception&) {
        // The reading goes back to its default, as if nothing had been read, so the later stages
        // try memory again.
        r.memory = {};
      }
    }
  }

  if (r.cpu < 0 || !obtained(r.memory)) {
    // UCD stats are only tried for a Cisco device whose sysDescr marks an appliance, or for an
    // unknown vendor whose sysDescr looks like Meraki; every other vendor goes straight to the
    // vendor queries.
    const bool appliance = vendor == vndCisco     ? queries::isCiscoAppliance(sysDescr)
                           : vendor == vndUnknown ? queries::isMerakiDevice(sysDescr)
                                                  : false;
    if (appliance) {
      const SnmpResult ucd = queries::queryUcdStats(target);
      if (ucd.success && !ucd.varBinds.empty()) {
        if (r.cpu < 0) r.cpu = queries::parseUcdCpu(ucd.varBinds);
        if (!obtained(r.memory)) {
          const queries::MemoryReading m = queries::parseUcdMemory(ucd.varBinds);
          if (obtained(m)) r.memory = m;
        }
      }
    }
  }

  if (r.cpu < 0 || !obtained(r.memory)) {
    // The vendor's memory parse replaces the whole reading, so it is used only when no earlier
    // stage obtained memory.
    const bool needMemory = !obtained(r.memory);
    const queries::CpuMemoryResult answer = queries::queryCpuMemory(target, vendor);
    if (r.cpu < 0 && answer.cpu.success && !answer.cpu.varBinds.empty()) {
      try {
        r.cpu = queries::parseCpuForVendor(vendor, answer.cpu.varBinds);
      } catch (const std::exception&) {
      }
    }
    if (needMemory && answer.memory.success && !answer.memory.varBinds.empty()) {
      try {
        r.memory = queries::parseMemoryForVendor(vendor, answer.memory.varBinds);
      } catch (const std::exception&) {
      }
    }
  }

  // When nothing at all was read, the row and the samples stay untouched.
  if (r.cpu < 0 && r.memory.used < 0 && r.memory.free < 0) return r;
  store::updateCpuMemory(db, id, r.cpu, r.memory.used, r.memory.free);
  // Each sample is stored only for a known figure: with cpu 12, used -1 and free 500, the row gets
  // all three values (used as -1), but only cpu_usage and mem_free samples are added.
  if (r.cpu >= 0) store::storePollData(db, id, "cpu_usage", "integer", r.cpu, "", 0.0);
  if (r.memory.used >= 0) store::storePollData(db, id, "mem_used", "integer", r.memory.used, "", 0.0);
  if (r.memory.free >= 0) store::storePollData(db, id, "mem_free", "integer", r.memory.free, "", 0.0);
  return r;
}

}  // namespace snmp::monitoring
