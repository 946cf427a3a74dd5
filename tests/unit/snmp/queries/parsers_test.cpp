// The parsers of the device queries: MAC text, LLDP remote and management-address tables,
// the CDP cache, the bridge forwarding tables and port map, and the ARP table.
#include <gtest/gtest.h>

#include "snmp/queries/arp_table.hpp"
#include "snmp/queries/cdp.hpp"
#include "snmp/queries/connection_test.hpp"
#include "snmp/queries/lldp.hpp"
#include "snmp/queries/mac_text.hpp"
#include "../engine/test_support.hpp"

namespace snmp::queries {
namespace {

using snmp::testing::ConsoleCapture;
using snmp::testing::hexBytes;

VarBind row(const std::string& oid, SnmpValue v) { return VarBind{parseOid(oid), std::move(v)}; }
// Wraps rows as a successful walk result, which is the input the parsers take.
SnmpResult walkOf(std::vector<VarBind> rows) {
  SnmpResult r;
  r.success = true;
  r.varBinds = std::move(rows);
  return r;
}

TEST(MacText, Helpers) {
  // bytesToMac uppercases each byte and joins any number of bytes with colons, three included;
  // empty input gives an empty string.
  EXPECT_EQ(bytesToMac(hexBytes("0A 0B 0C")), "0A:0B:0C");
  EXPECT_EQ(bytesToMac(""), "");
  EXPECT_EQ(bytesToMac(hexBytes("00 1a 2b 3c 4d 5e")), "00:1A:2B:3C:4D:5E");
  // isPrintableAscii rejects control characters such as tab, newline and DEL, and it also rejects
  // the empty string.
  EXPECT_TRUE(isPrintableAscii("Gi1"));
  EXPECT_FALSE(isPrintableAscii("a\tb"));
  EXPECT_FALSE(isPrintableAscii("a\nb"));
  EXPECT_FALSE(isPrintableAscii("\x7F"));
  EXPECT_FALSE(isPrintableAscii(""));
  // isValidMac refuses the all-zero and all-FF addresses as well as empty text.
  EXPECT_TRUE(isValidMac("00:1A:2B:3C:4D:5E"));
  EXPECT_FALSE(isValidMac("00:00:00:00:00:00"));
  EXPECT_FALSE(isValidMac("FF:FF:FF:FF:FF:FF"));
  EXPECT_FALSE(isValidMac(""));

  // macFromValue takes string or opaque values of exactly six bytes; other lengths and integer
  // values give an empty string.
  const Oid oid = parseOid("1.3.6.1.2.1.17.1.1.0");
  EXPECT_EQ(macFromValue({oid, newStringValue(hexBytes("00 1A 2B 3C 4D 5E"))}), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(macFromValue({oid, newOpaqueValue(hexBytes("00 1A 2B 3C 4D 5E"))}), "00:1A:2B:3C:4D:5E");
  // Longer values are names or other address kinds, never cut down to a MAC.
  EXPECT_EQ(macFromValue({oid, newStringValue("core-switch-1")}), "");
  EXPECT_EQ(macFromValue({oid, newStringValue(hexBytes("00 1A 2B 3C 4D"))}), "");
  EXPECT_EQ(macFromValue({oid, newIntegerValue(5)}), "");
}

// Rows of the LLDP remote table: the column, then the time mark, local port and remote index.
const std::string kRem = "1.0.8802.1.1.2.1.4.1.1.";

TEST(LldpRemoteTable, SubtypesDecideWhatIsAMac) {
  ConsoleCapture console;
  // Subtype 4 makes chassis bytes a MAC, while subtype 7 leaves them as text. A subtype-3 port id
  // of six bytes is rendered as a MAC, and a subtype-7 port id ("10.5") gives way to the port
  // description. Port 5's chassis bytes hold control characters and are shown as hex. Port 6 has
  // only subtype columns and yields no neighbour, and column 12, the short index and column 50 are
  // ignored.
  const SnmpResult walk = walkOf({
      // time mark 0, local port 3, remote index 1: chassis is a MAC, name given
      row(kRem + "4.0.3.1", newIntegerValue(4)),
      row(kRem + "5.0.3.1", newStringValue(hexBytes("00 1A 2B 3C 4D 5E"))),
      row(kRem + "6.0.3.1", newIntegerValue(5)),
      row(kRem + "7.0.3.1", newStringValue("Gi1/0/10")),  // 8 printable characters stay text
      row(kRem + "8.0.3.1", newStringValue("uplink to core")),
      row(kRem + "9.0.3.1", newStringValue("dist-sw1")),
      row(kRem + "10.0.3.1", newStringValue("Cisco IOS\r\nVersion 15")),
      // port 4: chassis subtype local(7), eight printable bytes, no system name
      row(kRem + "4.0.4.1", newIntegerValue(7)),
      row(kRem + "5.0.4.1", newStringValue("core-sw1")),
      row(kRem + "6.0.4.1", newIntegerValue(3)),
      row(kRem + "7.0.4.1", newStringValue(hexBytes("AA BB CC 00 11 22"))),
      row(kRem + "9.0.4.1", newStringValue("")),
      // port 5: numeric port id replaced by the description; chassis bytes not printable
      row(kRem + "4.0.5.2", newIntegerValue(5)),
      row(kRem + "5.0.5.2", newStringValue(hexBytes("01 0A 00 00 05"))),
      row(kRem + "6.0.5.2", newIntegerValue(7)),
      row(kRem + "7.0.5.2", newStringValue("10.5")),
      row(kRem + "8.0.5.2", newStringValue("ge-0/0/5")),
      // port 6: only subtype columns, no neighbour
      row(kRem + "4.0.6.1", newIntegerValue(4)),
      row(kRem + "6.0.6.1", newIntegerValue(3)),
      // a column past 10 (capabilities) and a row too short for the index
      row(kRem + "12.0.3.1", newStringValue(hexBytes("00 28"))),
      row(kRem + "5.3.1", newStringValue("short")),
      // a column whose text begins like the chassis column (50) is not the chassis column
      row(kRem + "50.0.7.1", newStringValue("not a chassis")),
  });
  const std::vector<LldpRow> rows = parseLldpRemoteTable(walk);
  // Three neighbours result, each keyed by its three index arcs.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "0.3.1");
  EXPECT_EQ(rows[0].neighbor.protocol, npLldp);
  EXPECT_EQ(rows[0].neighbor.localIfIndex, 3);
  // localPort is built from the local port arc; the remote table carries no IP or platform, so
  // those stay empty.
  EXPECT_EQ(rows[0].neighbor.localPort, "Port 3");
  EXPECT_EQ(rows[0].neighbor.remoteDeviceId, "dist-sw1");
  EXPECT_EQ(rows[0].neighbor.remotePortId, "Gi1/0/10");
  EXPECT_EQ(rows[0].neighbor.remotePortDesc, "uplink to core");
  // The description holds CR and LF, which are not printable, so its bytes are rendered as hex
  // pairs, just as bytesToMac does.
  EXPECT_EQ(rows[0].neighbor.remoteSysDesc, bytesToMac("Cisco IOS\r\nVersion 15"));
  EXPECT_EQ(rows[0].neighbor.remoteIp, "");
  EXPECT_EQ(rows[0].neighbor.remotePlatform, "");

  // Port 4 has an empty system name, so the device id comes from the chassis text, which stays
  // text under subtype 7.
  EXPECT_EQ(rows[1].neighbor.remoteDeviceId, "core-sw1");  // not 63:6F:72:65:...
  EXPECT_EQ(rows[1].neighbor.remotePortId, "AA:BB:CC:00:11:22");

  EXPECT_EQ(rows[2].key, "0.5.2");
  // Chassis bytes with control characters are shown as hex even without the MAC subtype.
  EXPECT_EQ(rows[2].neighbor.remoteDeviceId, "01:0A:00:00:05");
  EXPECT_EQ(rows[2].neighbor.remotePortId, "ge-0/0/5");

  EXPECT_TRUE(console.contains("[LLDP] ChassisId key=0.3.1 value=00:1A:2B:3C:4D:5E"));
  EXPECT_TRUE(console.contains("[LLDP] SysName key=0.3.1 value=dist-sw1"));
  EXPECT_TRUE(console.contains("[LLDP] PortId key=0.4.1 value=AA:BB:CC:00:11:22"));
  EXPECT_TRUE(console.contains("[LLDP] Neighbor: key=0.4.1 deviceId=core-sw1 portId=AA:BB:CC:00:11:22 IP="));
  EXPECT_EQ(console.count("SysName key=0.4.1"), 0);  // an empty name prints nothing

  // A default result, which is neither successful nor has rows, yields no neighbours.
  EXPECT_TRUE(parseLldpRemoteTable(SnmpResult{}).empty());
}

// "switch" is six bytes, the length of a MAC, but with no chassis subtype given it stays text.
TEST(LldpRemoteTable, ASixLetterNameWithoutSubtypeStaysText) {
  const SnmpResult walk = walkOf({row(kRem + "5.0.1.1", newStringValue("switch")),
                                  row(kRem + "7.0.1.1", newStringValue("")),
                                  row(kRem + "8.0.1.1", newStringValue(""))});
  const std::vector<LldpRow> rows = parseLldpRemoteTable(walk);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].neighbor.remoteDeviceId, "switch");
  EXPECT_EQ(rows[0].neighbor.remotePortId, "");  // an empty description replaces an empty port id
}

// The management address index holds the column, time mark, local port and remote index, then the
// address subtype, its length and the address. Kept rows are IPv4 addresses keyed by the first
// three index arcs. Rows starting with octet 0 or 255, the IPv6 row and the column-5 row add no
// entry.
TEST(LldpManagementAddresses, JoinedOnTheFullIndex) {
  const std::string man = "1.0.8802.1.1.2.1.4.2.1.";
  ConsoleCapture console;
  const SnmpResult walk = walkOf({
      row(man + "3.0.5.1.1.4.10.0.0.1", newIntegerValue(2)),
      row(man + "4.0.5.1.1.4.10.0.0.1", newIntegerValue(7)),
      row(man + "3.0.5.2.1.4.10.0.0.2", newIntegerValue(2)),
      row(man + "3.0.1.4.1.4.192.168.1.4", newIntegerValue(2)),  // port 1, remote index 4
      row(man + "3.0.7.1.1.4.0.1.2.3", newIntegerValue(2)),      // first octet 0
      row(man + "3.0.7.2.1.4.255.1.2.3", newIntegerValue(2)),    // first octet 255
      row(man + "3.0.8.1.2.16.254.128.0.0.0.0.0.0.1.4.10.1.1.1.0.1", newIntegerValue(2)),  // IPv6
      row(man + "5.0.9.1.1.4.10.9.9.9", newOidValue(parseOid("0.0"))),  // lldpRemManAddrOID
  });
  const auto addresses = parseLldpManagementAddresses(walk);
  ASSERT_EQ(addresses.size(), 3u);
  EXPECT_EQ(addresses.at("0.5.1"), "10.0.0.1");
  EXPECT_EQ(addresses.at("0.5.2"), "10.0.0.2");
  EXPECT_EQ(addresses.at("0.1.4"), "192.168.1.4");
  // Columns 3 and 4 of the same address each log it, yet the map holds only one entry for the key.
  EXPECT_EQ(console.count("[LLDP] Found management IP: key=0.5.1 ip=10.0.0.1"), 2);
}

// Rows of the CDP cache: the column, then the local ifIndex and the device index.
const std::string kCdp = "1.3.6.1.4.1.9.9.23.1.2.1.1.";

TEST(CdpCache, RendersAndShortens) {
  ConsoleCapture console;
  const SnmpResult walk = walkOf({
      row(kCdp + "3.10101.3", newIntegerValue(1)),
      row(kCdp + "4.10101.3", newStringValue(hexBytes("0A 01 02 03"))),
      row(kCdp + "4.2.1", newStringValue(hexBytes("20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01"))),
      row(kCdp + "4.3.1", newIpAddressValue({192, 168, 3, 1})),
      row(kCdp + "5.10101.3", newStringValue("Cisco IOS Software\nVersion 15.2")),
      row(kCdp + "6.10101.3", newStringValue("sw-a.site1")),
      row(kCdp + "6.2.1", newStringValue("10.20.30.40")),
      row(kCdp + "6.3.1", newStringValue("  core1  ")),
      row(kCdp + "6.4.1", newStringValue(".abc")),
      row(kCdp + "6.5.1", newStringValue("switch")),  // six printable characters stay text
      row(kCdp + "7.10101.3", newStringValue("Gi1/0/10")),
      row(kCdp + "7.2.1", newStringValue("Gi1/0/1")),
      row(kCdp + "7.3.1", newStringValue("GigabitEthernet1/0/1")),
      row(kCdp + "8.10101.3", newStringValue("cisco WS-C2960X")),
      row(kCdp + "9.10101.3", newStringValue(hexBytes("00 00 00 28"))),
      row(kCdp + "8.6.1", newStringValue("no device id")),
  });
  // Four address bytes become dotted IPv4 and are logged as parsed from raw bytes, while sixteen
  // bytes are shown as hex pairs. Device ids are cut at the first dot unless they read as an IPv4
  // address, and blanks are trimmed. "switch" stays text.
  const std::vector<NeighborInfo> list = parseCdpCache(walk);
  ASSERT_EQ(list.size(), 4u);  // .abc and the row without a device id are dropped
  const NeighborInfo& a = list[0];
  EXPECT_EQ(a.protocol, npCdp);
  // localPort is built from the ifIndex arc.
  EXPECT_EQ(a.localPort, "ifIndex 10101");
  EXPECT_EQ(a.localIfIndex, 10101);
  EXPECT_EQ(a.remoteIp, "10.1.2.3");
  EXPECT_EQ(a.remoteDeviceId, "sw-a");
  EXPECT_EQ(a.remotePortId, "Gi1/0/10");
  EXPECT_EQ(a.remotePlatform, "cisco WS-C2960X");
  // The port description is filled with the platform text.
  EXPECT_EQ(a.remotePortDesc, "cisco WS-C2960X");
  // Capability bytes are shown as hex pairs.
  EXPECT_EQ(a.remoteCapabilities, "00:00:00:28");
  EXPECT_EQ(a.remoteSysDesc, bytesToMac("Cisco IOS Software\nVersion 15.2"));
  EXPECT_EQ(list[1].remoteIp, "20:01:0D:B8:00:00:00:00:00:00:00:00:00:00:00:01");
  EXPECT_EQ(list[1].remoteDeviceId, "10.20.30.40");
  EXPECT_EQ(list[1].remotePortId, "Gi1/0/1");
  EXPECT_EQ(list[2].remoteIp, "192.168.3.1");
  EXPECT_EQ(list[2].remoteDeviceId, "core1");
  EXPECT_EQ(list[2].remotePortId, "GigabitEthernet1/0/1");
  EXPECT_EQ(list[3].remoteDeviceId, "switch");
  EXPECT_TRUE(console.contains("[CDP] Parsed IP from raw bytes: 10.1.2.3"));
  EXPECT_TRUE(console.contains("[CDP] Found neighbor IP: 10.1.2.3"));
  // An IpAddress value needs no raw-byte parsing, so that log line never appears for it.
  EXPECT_EQ(console.count("Parsed IP from raw bytes: 192.168.3.1"), 0);
}

// In the forwarding table, column 2 gives the bridge port and the six arcs after it give the MAC.
// Ports 0 and -1, the Gauge32 value and the five-arc index are dropped, leaving two entries.
// Status comes from column 3 for the same MAC.
TEST(BridgeTables, ForwardingDatabaseAndPortMap) {
  const std::string fdb = "1.3.6.1.2.1.17.4.3.1.2.";
  const SnmpResult walk = walkOf({
      row(fdb + "0.26.185.1.2.3", newIntegerValue(5)),
      row(fdb + "0.26.185.1.2.300", newIntegerValue(6)),  // an arc of 300 is written 2C
      row(fdb + "0.26.185.1.2.4", newIntegerValue(0)),
      row(fdb + "0.26.185.1.2.5", newIntegerValue(-1)),
      row(fdb + "0.26.185.1.2.6", newGauge32Value(7)),
      row(fdb + "0.26.185.1.2", newIntegerValue(8)),
      row("1.3.6.1.2.1.17.4.3.1.3.0.26.185.1.2.3", newIntegerValue(3)),
  });
  const std::vector<MacTableEntry> entries = parseBridgeFdb(walk);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].macAddress, "00:1A:B9:01:02:03");
  EXPECT_EQ(entries[0].bridgePort, 5);
  // ifIndex and vlan stay 0, since this parser maps no ports and the table has no VLAN column.
  EXPECT_EQ(entries[0].ifIndex, 0);
  EXPECT_EQ(entries[0].vlan, 0);
  EXPECT_EQ(entries[0].status, 3);
  // Only the low byte of an arc is written: 300 is 0x12C, which gives 2C.
  EXPECT_EQ(entries[1].macAddress, "00:1A:B9:01:02:2C");

  // The Q-BRIDGE index is one arc before the MAC, then six MAC arcs; the row with only three MAC
  // arcs is dropped.
  const std::string q = "1.3.6.1.2.1.17.7.1.2.2.1.2.";
  const std::vector<MacTableEntry> qEntries =
      parseQBridgeFdb(walkOf({row(q + "10.0.26.185.1.2.3", newIntegerValue(4)), row(q + "10.0.26.185", newIntegerValue(4))}));
  ASSERT_EQ(qEntries.size(), 1u);
  EXPECT_EQ(qEntries[0].macAddress, "00:1A:B9:01:02:03");
  EXPECT_EQ(qEntries[0].bridgePort, 4);

  // The port map goes from base port to ifIndex. An ifIndex of 0, a two-arc index and a string
  // value give no entry, and a repeated port keeps the later row.
  const std::string pm = "1.3.6.1.2.1.17.1.4.1.2.";
  const auto map = parseBridgePortMap(walkOf({
      row(pm + "1", newIntegerValue(10101)),
      row(pm + "2", newIntegerValue(0)),
      row(pm + "3.1", newIntegerValue(9)),
      row(pm + "1", newIntegerValue(10102)),  // a later row overwrites
      row(pm + "4", newStringValue("x")),
  }));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(1), 10102);
}

// The ARP index is the ifIndex, then the four IPv4 octets. Kept rows carry a six-byte string or
// opaque MAC. Empty, four-byte and eight-byte values, an integer and a short index are skipped,
// and column 20 is not read as a MAC.
TEST(ArpTable, ParsesRowsAndSkipsUnusableOnes) {
  const SnmpResult walk = walkOf({
      row("1.3.6.1.2.1.4.22.1.2.12.10.0.0.5", newStringValue(hexBytes("00 1A 2B 3C 4D 5E"))),
      row("1.3.6.1.2.1.4.22.1.2.3.192.168.1.1", newOpaqueValue(hexBytes("aa bb cc dd ee ff"))),
      row("1.3.6.1.2.1.4.22.1.2.3.10.0.0.6", newStringValue("")),
      row("1.3.6.1.2.1.4.22.1.2.3.10.0.0.7", newStringValue(hexBytes("00 11 22 33"))),
      row("1.3.6.1.2.1.4.22.1.2.3.10.0.0.8", newStringValue(hexBytes("00 11 22 33 44 55 66 77"))),
      row("1.3.6.1.2.1.4.22.1.2.3.10.0.0.9", newIntegerValue(5)),
      row("1.3.6.1.2.1.4.22.1.2.3.10.0", newStringValue(hexBytes("00 11 22 33 44 55"))),
      row("1.3.6.1.2.1.4.22.1.20.3.10.0.0.1", newStringValue(hexBytes("00 11 22 33 44 55"))),
  });
  const std::vector<ArpEntry> entries = parseArpTable(walk);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].ip, "10.0.0.5");
  EXPECT_EQ(entries[0].mac, "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(entries[0].ifIndex, 12);
  // No type column is served for this entry, yet the media type reads 3.
  EXPECT_EQ(entries[0].mediaType, 3);
  EXPECT_EQ(entries[1].mac, "AA:BB:CC:DD:EE:FF");
  // Five characters are not a six-byte MAC, so formatArpMac gives an empty string.
  EXPECT_EQ(formatArpMac("12345"), "");
}

}  // namespace
}  // namespace snmp::queries
