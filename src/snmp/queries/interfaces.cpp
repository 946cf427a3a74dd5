// Interface, inventory and identity queries of the inventory and interface polls.
#include "snmp/queries/interfaces.hpp"

#include <fmt/format.h>

#include "snmp/engine/debug.hpp"
#include "snmp/queries/mac_text.hpp"
#include "util/strings.hpp"

namespace snmp::queries {
namespace {

constexpr std::uint32_t kIfNumber[] = {1, 3, 6, 1, 2, 1, 2, 1, 0};
constexpr std::uint32_t kIfEntry[] = {1, 3, 6, 1, 2, 1, 2, 2, 1};
constexpr std::uint32_t kIfPhysAddress[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 6};
constexpr std::uint32_t kEntPhysicalEntry[] = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1};
constexpr std::uint32_t kEntPhysicalClass = 5;
constexpr std::uint32_t kEntityColumnsV2c[] = {2, 7, 8, 9, 10, 11, 12, 13};  // descr, name, hw, fw, sw, serial, mfg, model
constexpr std::uint32_t kEntityColumnsV3[] = {2, 8, 9, 10, 11, 12, 13};      // without entPhysicalName
constexpr std::uint32_t kLldpLocChassisIdSubtype[] = {1, 0, 8802, 1, 1, 2, 1, 3, 1, 0};
constexpr std::uint32_t kLldpLocChassisId[] = {1, 0, 8802, 1, 1, 2, 1, 3, 2, 0};
constexpr std::int64_t kChassisSubtypeMac = 4;  // LldpChassisIdSubtype macAddress(4)
constexpr std::uint32_t kBridgeAddress[] = {1, 3, 6, 1, 2, 1, 17, 1, 1, 0};
constexpr std::uint32_t kMerakiSerial[] = {1, 3, 6, 1, 4, 1, 29671, 1, 1, 4, 1, 8};
constexpr std::uint32_t kProbedIfIndexes[] = {1, 2, 10001, 10101, 10102};
constexpr int kMaxIfWalkRequests = 21;

// Copies the base arcs and appends one, so kEntPhysicalEntry plus 5 names the entPhysicalClass
// column and plus 2 the descr column.
Oid withArc(std::span<const std::uint32_t> base, std::uint32_t arc) {
  Oid oid = toOid(base);
  oid.push_back(arc);
  return oid;
}

// Looks only at the first varbind. It returns "" for a failed request, an empty response, a value
// that is not exactly six bytes, or an all-zero or all-FF MAC.
std::string macOfFirst(const SnmpResult& r) {
  if (!r.success || r.varBinds.empty()) return "";
  const std::string mac = macFromValue(r.varBinds.front());
  return isValidMac(mac) ? mac : "";
}

// The local chassis id is a MAC only when its subtype column says so.
std::string lldpChassisMac(const SnmpResult& r) {
  if (!r.success) return "";
  const Oid subtypeOid = toOid(kLldpLocChassisIdSubtype);
  const Oid idOid = toOid(kLldpLocChassisId);
  bool macSubtype = false;
  std::string mac;
  for (const VarBind& vb : r.varBinds) {
    // Both varbinds are scanned before deciding, so their order in the response does not matter. A
    // subtype that is missing or not an integer leaves macSubtype false, and the id is then
    // ignored.
    if (vb.oid == subtypeOid && vb.value.kind() == svkInteger) macSubtype = vb.value.intVal() == kChassisSubtypeMac;
    if (vb.oid == idOid) mac = macFromValue(vb);
  }
  return macSubtype && isValidMac(mac) ? mac : "";
}

}  // namespace

SnmpResult queryInterfaceCount(const SnmpTarget& target) { return targetGet(target, {toOid(kIfNumber)}); }

SnmpResult queryInterfaceTable(const SnmpTarget& target) { return targetWalk(target, toOid(kIfEntry)); }

SnmpResult queryEntityInventory(const SnmpTarget& target) {
  const SnmpResult classes = targetWalk(target, withArc(kEntPhysicalEntry, kEntPhysicalClass));
  if (!classes.success) return classes;
  // Index 1 is used when no row has class 3 or when the walk returned no rows.
  std::uint32_t chassis = 1;
  for (const VarBind& vb : classes.varBinds) {
    // The walk returns rows in ascending index order, so the lowest chassis-class index wins. Its
    // entPhysicalIndex is the last arc of the OID.
    if (vb.value.kind() == svkInteger && vb.value.intVal() == 3 && !vb.oid.empty()) {
      chassis = vb.oid.back();
      break;
    }
  }
  std::vector<Oid> oids;
  // Version 3 targets drop column 7 (entPhysicalName), so they ask for seven columns instead of
  // eight.
  const std::span<const std::uint32_t> columns =
      target.v3 ? std::span<const std::uint32_t>(kEntityColumnsV3) : std::span<const std::uint32_t>(kEntityColumnsV2c);
  for (std::uint32_t column : columns) {
    Oid oid = withArc(kEntPhysicalEntry, column);
    // With chassis 1 and column 2 the requested OID is 1.3.6.1.2.1.47.1.1.1.1.2.1.
    oid.push_back(chassis);
    oids.push_back(std::move(oid));
  }
  return targetGet(target, oids);
}

std::string queryDeviceMac(const SnmpTarget& target, SnmpVendor vendor) {
  const std::string tag = target.v3 ? "[MAC Discovery v3]" : "[MAC Discovery]";
  snmpDebug(fmt::format("{} Starting for {} (vendor: {})", tag, target.host, vendorName(vendor)));

  // Both LLDP scalars go in one GET so lldpChassisMac can check the subtype against the id from
  // the same response.
  std::string mac = lldpChassisMac(targetGet(target, {toOid(kLldpLocChassisIdSubtype), toOid(kLldpLocChassisId)}));
  if (!mac.empty()) {
    snmpDebug(fmt::format("{} Success via LLDP-MIB: {}", tag, mac));
    return mac;
  }
  mac = macOfFirst(targetGet(target, {toOid(kBridgeAddress)}));
  if (!mac.empty()) {
    snmpDebug(fmt::format("{} Success via BRIDGE-MIB: {}", tag, mac));
    return mac;
  }
  // Each index gets its own GET, so a missing instance only skips that index instead of failing
  // the whole request.
  for (std::uint32_t index : kProbedIfIndexes) {
    mac = macOfFirst(targetGet(target, {withArc(kIfPhysAddress, index)}));
    if (!mac.empty()) {
      snmpDebug(fmt::format("{} Success via IF-MIB (index {}): {}", tag, index, mac));
      return mac;
    }
  }
  const Oid column = toOid(kIfPhysAddress);
  Oid current = column;
  // Each GETNEXT starts from the OID returned last. The loop ends when a request fails, returns
  // nothing, or steps out of the ifPhysAddress column, or after 21 requests. A value that is not a
  // valid MAC does not stop the walk.
  for (int round = 0; round < kMaxIfWalkRequests; ++round) {
    const SnmpResult r = targetGetNext(target, {current});
    if (!r.success || r.varBinds.empty()) break;
    const VarBind& vb = r.varBinds.front();
    // A returned OID no longer than the column, or one outside it, means the agent has walked past
    // the last ifPhysAddress instance.
    if (vb.oid.size() <= column.size() || !oidHasPrefix(column, vb.oid)) break;
    mac = macFromValue(vb);
    if (isValidMac(mac)) {
      snmpDebug(fmt::format("{} Success via IF-MIB walk: {}", tag, mac));
      return mac;
    }
    current = vb.oid;
  }
  snmpDebug(fmt::format("{} Failed - no valid MAC found for {}", tag, target.host));
  return "";
}

std::string queryMerakiSerial(const SnmpTarget& target) {
  const SnmpResult r = targetWalk(target, toOid(kMerakiSerial));
  if (!r.success) return "";
  for (const VarBind& vb : r.varBinds) {
    if (vb.value.kind() != svkString) continue;
    // Surrounding whitespace is trimmed before the length test. Values of five characters or fewer
    // are skipped and the next string in the walk is tried.
    std::string serial = util::trimChars(vb.value.strVal(), " \t\n\v\f\r");
    if (serial.size() > 5) return serial;
  }
  return "";
}

// These wrappers only build a v2c or v3 target from their arguments and hand it to the matching
// query function.
SnmpResult getInterfaceCount(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryInterfaceCount(v2cTarget(host, community, options));
}
SnmpResult getInterfaceCountV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options) {
  return queryInterfaceCount(v3Target(host, credentials, options));
}
SnmpResult walkInterfaceTable(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryInterfaceTable(v2cTarget(host, community, options));
}
SnmpResult walkInterfaceTableV3(const std::string& host, const SnmpV3Credentials& credentials,
                                const SnmpOptions& options) {
  return queryInterfaceTable(v3Target(host, credentials, options));
}
SnmpResult getEntityInventory(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryEntityInventory(v2cTarget(host, community, options));
}
SnmpResult walkEntityClassV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options) {
  return queryEntityInventory(v3Target(host, credentials, options));
}
std::string discoverDeviceMac(const std::string& host, const std::string& community, const SnmpOptions& options,
                              SnmpVendor vendor) {
  return queryDeviceMac(v2cTarget(host, community, options), vendor);
}
std::string discoverDeviceMacV3(const std::string& host, const SnmpV3Credentials& credentials,
                                const SnmpOptions& options, SnmpVendor vendor) {
  return queryDeviceMac(v3Target(host, credentials, options), vendor);
}
std::string walkMerakiDevices(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryMerakiSerial(v2cTarget(host, community, options));
}
std::string walkMerakiDevicesV3(const std::string& host, const SnmpV3Credentials& credentials,
                                const SnmpOptions& options) {
  return queryMerakiSerial(v3Target(host, credentials, options));
}

}  // namespace snmp::queries
