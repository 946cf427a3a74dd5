// LLDP-MIB remote tables. lldpRemEntry is 1.0.8802.1.1.2.1.4.1.1.<column>.<timeMark>.
// <localPort>.<remoteIndex>; lldpRemManAddrEntry adds <addressSubtype>.<length>.<octets>
// after the same three arcs. A neighbour and its addresses share those three arcs, which is
// why they are the join key (two neighbours on one port have different remote indexes).
#include "snmp/queries/lldp.hpp"

#include <fmt/format.h>

#include "snmp/queries/cdp.hpp"
#include "snmp/queries/mac_text.hpp"
#include "util/console.hpp"

namespace snmp::queries {
namespace {

constexpr std::uint32_t kLocPortId[] = {1, 0, 8802, 1, 1, 2, 1, 3, 7, 1, 3};
constexpr std::uint32_t kLocPortDesc[] = {1, 0, 8802, 1, 1, 2, 1, 3, 7, 1, 4};
// The whole table is walked for neighbours. kRemEntry, one arc longer, is the prefix that
// parseLldpRemoteTable checks column OIDs against.
constexpr std::uint32_t kRemTable[] = {1, 0, 8802, 1, 1, 2, 1, 4, 1};
constexpr std::uint32_t kRemEntry[] = {1, 0, 8802, 1, 1, 2, 1, 4, 1, 1};
constexpr std::uint32_t kRemManAddrTable[] = {1, 0, 8802, 1, 1, 2, 1, 4, 2};
constexpr std::uint32_t kRemManAddrEntry[] = {1, 0, 8802, 1, 1, 2, 1, 4, 2, 1};

// Column numbers inside lldpRemEntry. Any column not listed here is ignored by the parser's
// default case.
enum RemColumn : std::uint32_t {
  colChassisSubtype = 4, colChassisId = 5, colPortSubtype = 6, colPortId = 7, colPortDesc = 8, colSysName = 9,
  colSysDesc = 10,
};
constexpr std::int64_t kChassisSubtypeMac = 4;  // LldpChassisIdSubtype macAddress(4)
constexpr std::int64_t kPortSubtypeMac = 3;     // LldpPortIdSubtype macAddress(3)
// Rows from either of these two lldpRemManAddrEntry columns are accepted. The address is read from
// the OID index, not the value, so both give the same IP for a row.
constexpr std::uint32_t kManAddrIfSubtype = 3, kManAddrIfId = 4;

// Values that are neither strings nor opaque go through valueToString. Byte values become colon
// hex when isMac is set, otherwise readable text or hex pairs.
std::string render(const SnmpValue& v, bool isMac) {
  if (v.kind() != svkString && v.kind() != svkOpaque) return valueToString(v);
  return isMac ? bytesToMac(v.strVal()) : printableOrHex(v.strVal());
}

// Also true for the empty string, because find_first_not_of finds nothing.
bool onlyDigitsAndDots(const std::string& s) { return s.find_first_not_of("0123456789.") == std::string::npos; }

// Per-row values that later columns or the final device id depend on. This list is kept parallel
// to rows by position.
struct RowState {
  std::int64_t chassisSubtype = 0;
  std::int64_t portSubtype = 0;
  std::string chassisId;
  std::string sysName;
};

std::string_view localPortTag(const SnmpTarget& t) { return t.v3 ? "[LLDP v3]" : "[LLDP]"; }

// The map key is the last OID arc, which is the local port number. A port seen twice keeps the
// later name. In portId mode only printable strings are accepted, so binary ids such as MACs are
// skipped. A failed walk leaves the map untouched.
void readLocalPorts(const SnmpResult& walk, bool fromPortId, std::string_view tag, LocalPortMap& map) {
  if (!walk.success) return;
  for (const VarBind& vb : walk.varBinds) {
    if (vb.oid.empty()) continue;
    const std::int64_t port = vb.oid.back();
    std::string name;
    if (fromPortId) {
      if (vb.value.kind() == svkString && isPrintableAscii(vb.value.strVal())) name = vb.value.strVal();
    } else {
      name = vb.value.kind() == svkString ? vb.value.strVal() : valueToString(vb.value);
    }
    if (name.empty()) continue;
    map[port] = name;
    util::consolef("{} Local port {}{} = {}", tag, fromPortId ? "(from portId) " : "", port, name);
  }
}

}  // namespace

LocalPortMap queryLldpLocalPorts(const SnmpTarget& target) {
  LocalPortMap map;
  readLocalPorts(targetWalk(target, toOid(kLocPortDesc)), false, localPortTag(target), map);
  // The portId walk runs only when the description walk gave no usable names.
  if (map.empty()) readLocalPorts(targetWalk(target, toOid(kLocPortId)), true, localPortTag(target), map);
  return map;
}

std::vector<LldpRow> parseLldpRemoteTable(const SnmpResult& walk) {
  std::vector<LldpRow> rows;
  if (!walk.success) return rows;
  const Oid entry = toOid(kRemEntry);
  std::unordered_map<std::string, std::size_t> byKey;
  std::vector<RowState> states;
  for (const VarBind& vb : walk.varBinds) {
    // Exactly four arcs must follow the entry prefix: the column plus the three index arcs. Any
    // other length is skipped.
    if (!oidHasPrefix(entry, vb.oid) || vb.oid.size() != entry.size() + 4) continue;
    const std::uint32_t column = vb.oid[entry.size()];
    const std::uint32_t localPort = vb.oid[entry.size() + 2];
    // For OID …4.1.1.9.0.3.1, the column is 9, the local port is 3 and the key is "0.3.1".
    const std::string key = fmt::format("{}.{}.{}", vb.oid[entry.size() + 1], localPort, vb.oid[entry.size() + 3]);
    // try_emplace keeps the first position for a key. rows and states grow together, so it->second
    // indexes both.
    auto [it, added] = byKey.try_emplace(key, rows.size());
    if (added) {
      LldpRow row{key, {}};
      row.neighbor.protocol = npLldp;
      row.neighbor.localIfIndex = localPort;
      // This placeholder stays unless queryLldpNeighbors finds a name for the port.
      row.neighbor.localPort = fmt::format("Port {}", localPort);
      rows.push_back(std::move(row));
      states.emplace_back();
    }
    NeighborInfo& n = rows[it->second].neighbor;
    RowState& state = states[it->second];
    const SnmpValue& v = vb.value;
    switch (column) {
      case colChassisSubtype:
        if (v.kind() == svkInteger) state.chassisSubtype = v.intVal();
        break;
      case colPortSubtype:
        if (v.kind() == svkInteger) state.portSubtype = v.intVal();
        break;
      case colChassisId:
        // The walk returns OIDs in ascending order, so every column 4 value arrives before any
        // column 5 value and the subtype is already known here. A missing subtype stays 0, and the
        // id is then not shown as a MAC.
        state.chassisId = render(v, state.chassisSubtype == kChassisSubtypeMac);
        util::consolef("[LLDP] ChassisId key={} value={}", key, state.chassisId);
        break;
      case colPortId:
        n.remotePortId = render(v, state.portSubtype == kPortSubtypeMac);
        util::consolef("[LLDP] PortId key={} value={}", key, n.remotePortId);
        break;
      case colPortDesc:
        n.remotePortDesc = render(v, false);
        // Column 8 arrives after column 7, so the port id is already set. An id such as "5", or an
        // empty one, is replaced by the description.
        if (onlyDigitsAndDots(n.remotePortId)) n.remotePortId = n.remotePortDesc;
        break;
      case colSysName: {
        std::string name = render(v, false);
        // An empty system name does not overwrite one already stored.
        if (!name.empty()) {
          util::consolef("[LLDP] SysName key={} value={}", key, name);
          state.sysName = std::move(name);
        }
        break;
      }
      case colSysDesc: n.remoteSysDesc = render(v, false); break;
      default: break;
    }
  }
  std::vector<LldpRow> neighbors;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    NeighborInfo& n = rows[i].neighbor;
    // The system name is preferred; the chassis id is used only when the name is empty.
    n.remoteDeviceId = states[i].sysName.empty() ? states[i].chassisId : states[i].sysName;
    // Rows with neither a device id nor a port id are dropped, such as a row with only
    // management-address-like columns.
    if (n.remoteDeviceId.empty() && n.remotePortId.empty()) continue;
    util::consolef("[LLDP] Neighbor: key={} deviceId={} portId={} IP={}", rows[i].key, n.remoteDeviceId,
                   n.remotePortId, n.remoteIp);
    neighbors.push_back(std::move(rows[i]));
  }
  return neighbors;
}

std::unordered_map<std::string, std::string> parseLldpManagementAddresses(const SnmpResult& walk) {
  std::unordered_map<std::string, std::string> addresses;
  if (!walk.success) return addresses;
  const Oid entry = toOid(kRemManAddrEntry);
  const std::size_t n = entry.size();
  for (const VarBind& vb : walk.varBinds) {
    // column, time mark, local port, remote index, subtype 1 (IPv4), length 4, four octets
    if (!oidHasPrefix(entry, vb.oid) || vb.oid.size() != n + 10) continue;
    // Only the two address columns are read; any other column is skipped.
    if (vb.oid[n] != kManAddrIfSubtype && vb.oid[n] != kManAddrIfId) continue;
    if (vb.oid[n + 4] != 1 || vb.oid[n + 5] != 4) continue;
    const std::uint32_t* octets = &vb.oid[n + 6];
    // The first octet must be 1 to 254, so for example 0.x.x.x and 255.x.x.x are rejected. Each
    // arc is a 32-bit value, so the other three octets are also checked against 255.
    if (octets[0] < 1 || octets[0] > 254 || octets[1] > 255 || octets[2] > 255 || octets[3] > 255) continue;
    // The key uses the same "timeMark.localPort.remoteIndex" form as parseLldpRemoteTable so the
    // two can be joined. A later address for the same key replaces an earlier one.
    const std::string key = fmt::format("{}.{}.{}", vb.oid[n + 1], vb.oid[n + 2], vb.oid[n + 3]);
    const std::string ip = fmt::format("{}.{}.{}.{}", octets[0], octets[1], octets[2], octets[3]);
    addresses[key] = ip;
    util::consolef("[LLDP] Found management IP: key={} ip={}", key, ip);
  }
  return addresses;
}

NeighborsResult queryLldpNeighbors(const SnmpTarget& target) {
  const std::string_view tag = collectorTag(target);
  util::consolef("{} Getting LLDP neighbors from {}", tag, target.host);
  LocalPortMap names = queryLldpLocalPorts(target);
  util::consolef("{} Got {} LLDP local port descriptions", tag, names.size());
  NeighborsResult result;
  const SnmpResult walk = targetWalk(target, toOid(kRemTable));
  // Only this walk's failure makes the collector fail. Local-port names gathered before it are
  // discarded in that case.
  if (!walk.success) {
    result.error = walk.error;
    return result;
  }
  result.success = true;
  // An empty remote table is a success with no neighbours, but the local port names are kept.
  if (walk.varBinds.empty()) {
    result.localPortNames = std::move(names);
    return result;
  }
  std::vector<LldpRow> rows = parseLldpRemoteTable(walk);
  util::consolef("{} Found {} LLDP neighbors (basic info)", tag, rows.size());
  for (LldpRow& row : rows) {
    const auto name = names.find(row.neighbor.localIfIndex);
    // Ports without a name keep the "Port N" placeholder.
    if (name == names.end()) continue;
    row.neighbor.localPort = name->second;
    util::consolef("{} Resolved local port {} to {}", tag, row.neighbor.localIfIndex, name->second);
  }
  // A failed or empty address walk only leaves remoteIp unset.
  const SnmpResult manAddr = targetWalk(target, toOid(kRemManAddrTable));
  if (manAddr.success && !manAddr.varBinds.empty()) {
    const auto addresses = parseLldpManagementAddresses(manAddr);
    util::consolef("{} Found {} LLDP management addresses", tag, addresses.size());
    for (LldpRow& row : rows) {
      const auto address = addresses.find(row.key);
      if (address == addresses.end()) continue;
      row.neighbor.remoteIp = address->second;
      if (!target.v3)
        util::consolef("[SNMP] Matched IP {} to neighbor on port {}", address->second, row.neighbor.localIfIndex);
    }
  }
  // Neighbours are moved out in the order their rows first appeared in the walk.
  for (LldpRow& row : rows) result.neighbors.push_back(std::move(row.neighbor));
  util::consolef("{} Final LLDP neighbors: {}", tag, result.neighbors.size());
  result.localPortNames = std::move(names);
  return result;
}

NeighborsResult queryAllNeighbors(const SnmpTarget& target, SnmpVendor vendor) {
  NeighborsResult result;
  NeighborsResult lldp = queryLldpNeighbors(target);
  if (lldp.success) {
    result.localPortNames = std::move(lldp.localPortNames);
    result.neighbors = std::move(lldp.neighbors);
  } else {
    result.error = lldp.error;
  }
  bool cdpSucceeded = false;
  // CDP is queried for Cisco devices always, and for unknown vendors only when LLDP found no
  // neighbours.
  if (vendor == vndCisco || (vendor == vndUnknown && result.neighbors.empty())) {
    CdpNeighborsResult cdp = queryCdpNeighbors(target);
    cdpSucceeded = cdp.success;
    if (cdp.success) {
      for (NeighborInfo& n : cdp.neighbors) {
        bool duplicate = false;
        // A CDP record is dropped when an already-collected neighbour has the same device id and
        // local ifIndex. Comparison is against every record kept so far, CDP records included.
        for (const NeighborInfo& known : result.neighbors)
          if (known.remoteDeviceId == n.remoteDeviceId && known.localIfIndex == n.localIfIndex) duplicate = true;
        if (!duplicate) result.neighbors.push_back(std::move(n));
      }
    } else if (result.error.empty()) {
      // An LLDP error already stored is kept. The CDP error is recorded only when no LLDP error
      // exists.
      result.error = cdp.error;
    }
  }
  // The collection succeeds if either protocol did, so the error can be non-empty in a successful
  // result.
  result.success = lldp.success || cdpSucceeded;
  return result;
}

// These wrappers only build a v2c or v3 target and delegate to the matching query function.
LocalPortMap getLldpLocalPorts(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryLldpLocalPorts(v2cTarget(host, community, options));
}
LocalPortMap getLldpLocalPortsV3(const std::string& host, const SnmpV3Credentials& credentials,
                                 const SnmpOptions& options) {
  return queryLldpLocalPorts(v3Target(host, credentials, options));
}
NeighborsResult getLldpNeighbors(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryLldpNeighbors(v2cTarget(host, community, options));
}
NeighborsResult getLldpNeighborsV3(const std::string& host, const SnmpV3Credentials& credentials,
                                   const SnmpOptions& options) {
  return queryLldpNeighbors(v3Target(host, credentials, options));
}
NeighborsResult getAllNeighbors(const std::string& host, const std::string& community, SnmpVendor vendor,
                                const SnmpOptions& options) {
  return queryAllNeighbors(v2cTarget(host, community, options), vendor);
}
NeighborsResult getAllNeighborsV3(const std::string& host, const SnmpV3Credentials& credentials, SnmpVendor vendor,
                                  const SnmpOptions& options) {
  return queryAllNeighbors(v3Target(host, credentials, options), vendor);
}

}  // namespace snmp::queries
