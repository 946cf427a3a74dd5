// The device queries' table parsers (LLDP remote and management-address tables, CDP cache,
// bridge and Q-bridge forwarding tables, bridge port map, ARP table) on rows built from the
// input: each row picks one of the tables' column prefixes, appends arcs and a value of any
// kind, so short, long and odd indexes reach the index arithmetic.
#include <cstdint>
#include <string_view>

#include "snmp/queries/arp_table.hpp"
#include "snmp/queries/cdp.hpp"
#include "snmp/queries/connection_test.hpp"
#include "snmp/queries/lldp.hpp"
#include "util/console.hpp"

using namespace snmp;
using namespace snmp::queries;

namespace {

void discard(std::string_view, bool, void*) {}

const char* const kPrefixes[] = {
    "1.0.8802.1.1.2.1.4.1.1",     "1.0.8802.1.1.2.1.4.2.1",   "1.3.6.1.4.1.9.9.23.1.2.1.1",
    "1.3.6.1.2.1.17.4.3.1.2",     "1.3.6.1.2.1.17.7.1.2.2.1.2", "1.3.6.1.2.1.17.1.4.1.2",
    "1.3.6.1.2.1.4.22.1.2",
};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool more() const { return pos < size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
  std::uint32_t arc() {
    const std::uint8_t b = byte();
    // Mostly small arcs, sometimes the extremes.
    if (b == 0xFF) return 4294967295u;
    if (b == 0xFE) return (static_cast<std::uint32_t>(byte()) << 8) | byte();
    return b;
  }
};

SnmpValue value(Reader& r) {
  const std::uint8_t kind = r.byte() % 13;
  const std::size_t length = r.byte() % 24;
  std::string bytes;
  for (std::size_t i = 0; i < length && r.more(); ++i) bytes.push_back(static_cast<char>(r.byte()));
  switch (kind) {
    case svkInteger: return newIntegerValue(static_cast<std::int8_t>(bytes.empty() ? 0 : bytes[0]) * 1000);
    case svkString: return newStringValue(bytes);
    case svkOid: return newOidValue({1, 3, 6});
    case svkIpAddress: return newIpAddressValue({10, 0, 0, static_cast<std::uint8_t>(length)});
    case svkCounter32: return newCounter32Value(static_cast<std::uint32_t>(length));
    case svkGauge32: return newGauge32Value(static_cast<std::uint32_t>(length));
    case svkTimeTicks: return newTimeTicksValue(static_cast<std::uint32_t>(length));
    case svkCounter64: return newCounter64Value(~0ull - length);
    case svkOpaque: return newOpaqueValue(bytes);
    case svkNull: return newNullValue();
    default: return newExceptionValue(static_cast<SnmpValueKind>(svkNoSuchObject + kind % 3));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  util::setConsoleSink(discard, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  SnmpResult walk;
  walk.success = true;
  while (r.more() && walk.varBinds.size() < 64) {
    Oid oid = parseOid(kPrefixes[r.byte() % std::size(kPrefixes)]);
    const std::size_t arcs = r.byte() % 24;
    for (std::size_t i = 0; i < arcs; ++i) oid.push_back(r.arc());
    walk.varBinds.push_back({std::move(oid), value(r)});
  }
  parseLldpRemoteTable(walk);
  parseLldpManagementAddresses(walk);
  parseCdpCache(walk);
  parseBridgeFdb(walk);
  parseQBridgeFdb(walk);
  parseBridgePortMap(walk);
  parseArpTable(walk);
  return 0;
}
