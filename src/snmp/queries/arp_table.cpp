// ARP table collection and parsing. The row index is ifIndex.a.b.c.d after the column's
// ten arcs (1.3.6.1.2.1.4.22.1.2).
#include "snmp/queries/arp_table.hpp"

#include <fmt/format.h>

#include "snmp/queries/target.hpp"
#include "util/console.hpp"

namespace snmp::queries {
namespace {

constexpr std::uint32_t kPhysAddressColumn[] = {1, 3, 6, 1, 2, 1, 4, 22, 1, 2};

// Walks the column once; a failed walk returns success false with the walk's error, and a
// successful walk with no rows returns success with no entries, skipping both the parse and the
// count line.
ArpTableResult collect(const SnmpTarget& target) {
  const std::string_view tag = collectorTag(target);
  util::consoleLine(fmt::format("{} Getting ARP table from {}", tag, target.host));
  const SnmpResult walk = targetWalk(target, toOid(kPhysAddressColumn));
  ArpTableResult result;
  if (!walk.success) {
    result.error = walk.error;
    return result;
  }
  result.success = true;
  if (walk.varBinds.empty()) return result;
  result.entries = parseArpTable(walk);
  util::consolef("{} Found {} ARP entries", tag, result.entries.size());
  return result;
}

}  // namespace

// Each char is cast to an unsigned byte, so a byte such as 0xFF prints as FF; for example bytes 00
// 1A 2B 3C 4D 5E give "00:1A:2B:3C:4D:5E".
std::string formatArpMac(std::string_view bytes) {
  if (bytes.size() != 6) return "";
  return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", static_cast<std::uint8_t>(bytes[0]),
                     static_cast<std::uint8_t>(bytes[1]), static_cast<std::uint8_t>(bytes[2]),
                     static_cast<std::uint8_t>(bytes[3]), static_cast<std::uint8_t>(bytes[4]),
                     static_cast<std::uint8_t>(bytes[5]));
}

std::vector<ArpEntry> parseArpTable(const SnmpResult& walk) {
  std::vector<ArpEntry> entries;
  const Oid column = toOid(kPhysAddressColumn);
  for (const VarBind& vb : walk.varBinds) {
    // Whole arcs are compared: a column such as ...22.1.20 is not this one.
    if (!oidHasPrefix(column, vb.oid) || vb.oid.size() < 15) continue;
    const SnmpValueKind kind = vb.value.kind();
    // Only string and opaque values carry the address bytes; any other kind is skipped.
    if (kind != svkString && kind != svkOpaque) continue;
    ArpEntry e;
    e.ip = fmt::format("{}.{}.{}.{}", vb.oid[11], vb.oid[12], vb.oid[13], vb.oid[14]);
    e.mac = formatArpMac(vb.value.strVal());
    e.ifIndex = vb.oid[10];
    e.mediaType = 3;
    // formatArpMac gives "" for a value that is not six bytes long, so such a row is dropped here.
    if (!e.mac.empty()) entries.push_back(std::move(e));
  }
  return entries;
}

ArpTableResult getArpTable(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return collect(v2cTarget(host, community, options));
}

ArpTableResult getArpTableV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options) {
  return collect(v3Target(host, credentials, options));
}

}  // namespace snmp::queries
