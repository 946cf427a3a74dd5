// cdpCacheEntry is 1.3.6.1.4.1.9.9.23.1.2.1.1.<column>.<ifIndex>.<deviceIndex>.
#include "snmp/queries/cdp.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "snmp/queries/mac_text.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"

namespace snmp::queries {
namespace {

// The walk starts at the table, while the parse matches the entry prefix, one arc longer, so rows
// outside cdpCacheEntry are ignored.
constexpr std::uint32_t kCdpCacheTable[] = {1, 3, 6, 1, 4, 1, 9, 9, 23, 1, 2, 1};
constexpr std::uint32_t kCdpCacheEntry[] = {1, 3, 6, 1, 4, 1, 9, 9, 23, 1, 2, 1, 1};
// Only these columns are copied into a NeighborInfo; any other column falls to the switch's
// default and is ignored.
enum CdpColumn : std::uint32_t {
  colAddress = 4, colVersion = 5, colDeviceId = 6, colDevicePort = 7, colPlatform = 8, colCapabilities = 9,
};

// Reads exactly four bytes; callers pass only four-byte strings or IpAddress values.
std::string dotted(const unsigned char* b) { return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]); }

// A string of exactly four bytes becomes dotted IPv4 only in the address column; other strings go
// through printableOrHex, IpAddress values are dotted, and every other kind uses valueToString.
std::string render(const VarBind& vb, bool addressColumn) {
  const SnmpValue& v = vb.value;
  if (v.kind() == svkString) {
    const Bytes& b = v.strVal();
    if (addressColumn && b.size() == 4) {
      std::string ip = dotted(reinterpret_cast<const unsigned char*>(b.data()));
      util::consoleLine("[CDP] Parsed IP from raw bytes: " + ip);
      return ip;
    }
    return printableOrHex(b);
  }
  if (v.kind() == svkIpAddress) return dotted(v.ipVal().data());
  return valueToString(v);
}

// A host name loses its domain; a dotted IPv4 text stays whole.
std::string shortDeviceId(const std::string& text) {
  // Blanks are trimmed first; then "sw1.lab" becomes "sw1", while a text made only of digits and
  // dots keeps all its parts.
  std::string id = util::trimChars(text, " \t\n\v\f\r");
  const auto dot = id.find('.');
  if (dot != std::string::npos && id.find_first_not_of("0123456789.") != std::string::npos) id.resize(dot);
  return id;
}

}  // namespace

std::vector<NeighborInfo> parseCdpCache(const SnmpResult& walk) {
  std::vector<NeighborInfo> rows;
  if (!walk.success) return rows;
  const Oid entry = toOid(kCdpCacheEntry);
  std::unordered_map<std::string, std::size_t> byKey;
  for (const VarBind& vb : walk.varBinds) {
    // The OID must hold the column arc and at least two more; the column is the arc right after
    // the entry prefix, and the last two arcs are ifIndex and deviceIndex.
    if (!oidHasPrefix(entry, vb.oid) || vb.oid.size() < entry.size() + 3) continue;
    const std::uint32_t column = vb.oid[entry.size()];
    const std::uint32_t ifIndex = vb.oid[vb.oid.size() - 2];
    // For ifIndex 3 and device 7 the key is "3.7"; try_emplace keeps the first position, so later
    // columns of the same row fill the same record and records stay in first-seen order.
    const std::string key = fmt::format("{}.{}", ifIndex, vb.oid.back());
    auto [it, added] = byKey.try_emplace(key, rows.size());
    if (added) {
      NeighborInfo n;
      n.protocol = npCdp;
      n.localIfIndex = ifIndex;
      n.localPort = fmt::format("ifIndex {}", ifIndex);
      rows.push_back(std::move(n));
    }
    // The record is found by index after any push_back, so a reallocation of rows cannot leave it
    // dangling.
    NeighborInfo& n = rows[it->second];
    switch (column) {
      case colAddress:
        n.remoteIp = render(vb, true);
        util::consoleLine("[CDP] Found neighbor IP: " + n.remoteIp);
        break;
      case colVersion: n.remoteSysDesc = render(vb, false); break;
      case colDeviceId: n.remoteDeviceId = shortDeviceId(render(vb, false)); break;
      case colDevicePort: n.remotePortId = render(vb, false); break;
      // The platform text fills both remotePlatform and remotePortDesc.
      case colPlatform: n.remotePlatform = n.remotePortDesc = render(vb, false); break;
      case colCapabilities: n.remoteCapabilities = render(vb, false); break;
      default: break;
    }
  }
  // Records that never got a device id column, or got an empty one, are dropped here.
  std::vector<NeighborInfo> neighbors;
  for (NeighborInfo& n : rows)
    if (!n.remoteDeviceId.empty()) neighbors.push_back(std::move(n));
  return neighbors;
}

CdpNeighborsResult queryCdpNeighbors(const SnmpTarget& target) {
  const std::string_view tag = collectorTag(target);
  util::consolef("{} Getting CDP neighbors from {}", tag, target.host);
  const SnmpResult walk = targetWalk(target, toOid(kCdpCacheTable));
  CdpNeighborsResult result;
  if (!walk.success) {
    result.error = walk.error;
    return result;
  }
  result.success = true;
  if (walk.varBinds.empty()) return result;
  result.neighbors = parseCdpCache(walk);
  util::consolef("{} Found {} CDP neighbors", tag, result.neighbors.size());
  return result;
}

CdpNeighborsResult getCdpNeighbors(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return queryCdpNeighbors(v2cTarget(host, community, options));
}

CdpNeighborsResult getCdpNeighborsV3(const std::string& host, const SnmpV3Credentials& credentials,
                                     const SnmpOptions& options) {
  return queryCdpNeighbors(v3Target(host, credentials, options));
}

}  // namespace snmp::queries
