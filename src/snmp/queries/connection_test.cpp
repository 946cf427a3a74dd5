// Connection test and MAC address table. dot1dTpFdbPort rows are indexed by the six address
// octets; dot1qTpFdbPort rows by the filtering database id and the six octets.
#include "snmp/queries/connection_test.hpp"

#include <fmt/format.h>

#include "util/console.hpp"

namespace snmp::queries {
namespace {

constexpr std::uint32_t kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
constexpr std::uint32_t kDot1dTpFdbPort[] = {1, 3, 6, 1, 2, 1, 17, 4, 3, 1, 2};
// This column has one extra index arc, the filtering database id, before the six address octets.
constexpr std::uint32_t kDot1qTpFdbPort[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2};
constexpr std::uint32_t kDot1dBasePortIfIndex[] = {1, 3, 6, 1, 2, 1, 17, 1, 4, 1, 2};

// Each arc is masked to its low byte, so an arc of 256 prints as 00; the caller guarantees six
// arcs are present.
std::string macOfArcs(const std::uint32_t* arcs) {
  return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", arcs[0] & 0xFF, arcs[1] & 0xFF, arcs[2] & 0xFF,
                     arcs[3] & 0xFF, arcs[4] & 0xFF, arcs[5] & 0xFF);
}

// Rows of the column whose value is a positive INTEGER; the address is the six arcs after
// the optional filtering database id. That id is not a VLAN id on every switch, so `vlan`
// stays 0.
std::vector<MacTableEntry> parseFdb(const SnmpResult& walk, std::span<const std::uint32_t> columnArcs, bool withFdbId) {
  std::vector<MacTableEntry> entries;
  const Oid column = toOid(columnArcs);
  // The address starts right after the column for dot1dTpFdbPort and one arc later for
  // dot1qTpFdbPort; with the eleven-arc dot1d column, the address is arcs 11 to 16, so at least 17
  // arcs are required.
  const std::size_t first = column.size() + (withFdbId ? 1 : 0);
  for (const VarBind& vb : walk.varBinds) {
    if (!oidHasPrefix(column, vb.oid) || vb.oid.size() < first + 6) continue;
    // A port of zero or less, or a value that is not an INTEGER, drops the row.
    if (vb.value.kind() != svkInteger || vb.value.intVal() <= 0) continue;
    MacTableEntry e;
    e.macAddress = macOfArcs(&vb.oid[first]);
    e.bridgePort = vb.value.intVal();
    entries.push_back(std::move(e));
  }
  return entries;
}

// Runs a second walk; when it fails or gives no rows, every entry keeps ifIndex 0, and an entry
// whose bridge port is not in the map also keeps 0.
void mapPorts(const SnmpTarget& target, std::vector<MacTableEntry>& entries) {
  const SnmpResult ports = targetWalk(target, toOid(kDot1dBasePortIfIndex));
  if (!ports.success || ports.varBinds.empty()) return;
  const auto map = parseBridgePortMap(ports);
  // The count line is written only for version 2c targets.
  if (!target.v3) util::consolef("[SNMP] Got {} bridge port to ifIndex mappings", map.size());
  for (MacTableEntry& e : entries) {
    const auto it = map.find(e.bridgePort);
    if (it != map.end()) e.ifIndex = it->second;
  }
}

}  // namespace

std::vector<MacTableEntry> parseBridgeFdb(const SnmpResult& walk) { return parseFdb(walk, kDot1dTpFdbPort, false); }

std::vector<MacTableEntry> parseQBridgeFdb(const SnmpResult& walk) { return parseFdb(walk, kDot1qTpFdbPort, true); }

std::map<std::int64_t, std::int64_t> parseBridgePortMap(const SnmpResult& walk) {
  std::map<std::int64_t, std::int64_t> map;
  const Oid column = toOid(kDot1dBasePortIfIndex);
  for (const VarBind& vb : walk.varBinds) {
    // The index is the bridge port alone.
    if (!oidHasPrefix(column, vb.oid) || vb.oid.size() != column.size() + 1) continue;
    if (vb.value.kind() != svkInteger) continue;
    const std::int64_t port = vb.oid.back();
    // A zero or negative port or ifIndex is left out; when a port appears twice, the later value
    // wins.
    if (port > 0 && vb.value.intVal() > 0) map[port] = vb.value.intVal();
  }
  return map;
}

ConnectionTestResult queryConnectionTest(const SnmpTarget& target) {
  const SnmpResult r = targetGet(target, {toOid(kSysDescr)});
  ConnectionTestResult result;
  // The response time is copied whether or not the GET succeeded.
  result.responseTimeMs = r.responseTimeMs;
  result.success = r.success;
  if (!r.success) {
    result.message = r.error;
    return result;
  }
  // A successful GET with no varbinds still succeeds, with the message "Connected: " followed by
  // nothing.
  const std::string value = r.varBinds.empty() ? "" : valueToString(r.varBinds.front().value);
  result.message = (target.v3 ? "Connected (v3): " : "Connected: ") + value;
  return result;
}

ConnectionTestResult testConnection(const std::string& host, const std::string& community, std::int64_t port) {
  return queryConnectionTest(v2cTarget(host, community, SnmpOptions{3000, 1, port}));
}

ConnectionTestResult testConnectionV3(const std::string& host, const SnmpV3Credentials& credentials, std::int64_t port) {
  return queryConnectionTest(v3Target(host, credentials, SnmpOptions{3000, 1, port}));
}

MacTableResult queryMacAddressTable(const SnmpTarget& target) {
  const std::string_view tag = collectorTag(target);
  util::consolef("{} Getting MAC address table from {}", tag, target.host);
  MacTableResult result;
  // The Q-Bridge walk runs only when this walk fails, not when it succeeds with no rows.
  const SnmpResult fdb = targetWalk(target, toOid(kDot1dTpFdbPort));
  if (!fdb.success) {
    util::consolef("{} Standard bridge MIB failed, trying Q-Bridge MIB...", tag);
    const SnmpResult qfdb = targetWalk(target, toOid(kDot1qTpFdbPort));
    if (!qfdb.success) {
      // For errors "timeout" and "no response" the message is "timeout / no response".
      result.error = fdb.error + " / " + qfdb.error;
      return result;
    }
    result.success = true;
    result.entries = parseQBridgeFdb(qfdb);
    // When no entries are parsed on this path, the result returns without the count line or the
    // port mapping; on the dot1d path, a walk whose rows all parse away still reaches mapPorts.
    if (result.entries.empty()) return result;
    util::consolef("{} Found {} MAC table entries", tag, result.entries.size());
    mapPorts(target, result.entries);
    return result;
  }
  result.success = true;
  if (fdb.varBinds.empty()) {
    // The empty-table line is written only for version 2c targets.
    if (!target.v3) util::consoleLine("[SNMP] MAC address table is empty");
    return result;
  }
  result.entries = parseBridgeFdb(fdb);
  util::consolef("{} Found {} MAC table entries", tag, result.entries.size());
  mapPorts(target, result.entries);
  return result;
}

MacTableResult getMacAddressTable(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryMacAddressTable(v2cTarget(host, community, options));
}

MacTableResult getMacAddressTableV3(const std::string& host, const SnmpV3Credentials& credentials,
                                    const SnmpOptions& options) {
  return queryMacAddressTable(v3Target(host, credentials, options));
}

}  // namespace snmp::queries
