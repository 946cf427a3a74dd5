// Collectors against scripted agents where a real peer cannot show the behaviour: request
// counts of the MAC cascade, the Q-BRIDGE fallback after a failed walk, the ARP collector.
#include <gtest/gtest.h>

#include "agent_scripts.hpp"
#include "scripted_agent.hpp"
#include "snmp/engine/debug.hpp"
#include "snmp/engine/message.hpp"
#include "snmp/queries/arp_table.hpp"
#include "snmp/queries/connection_test.hpp"
#include "snmp/queries/interfaces.hpp"
#include "../engine/test_support.hpp"

namespace snmp::queries {
namespace {

using snmp::testing::agentOptions;
using snmp::testing::ConsoleCapture;
using snmp::testing::hexBytes;
using snmp::testing::Reply;
using snmp::testing::ScriptedAgent;

// Builds one scripted row from dotted text, parsing the OID at table construction.
VarBind row(const std::string& oid, SnmpValue v) { return VarBind{parseOid(oid), std::move(v)}; }

// Debug output is off for each collector test and set to true afterwards; tests that check the
// [SNMP DEBUG] lines turn it on themselves.
class Collectors : public ::testing::Test {
 protected:
  void SetUp() override { snmpDebugEnabled = false; }
  void TearDown() override { snmpDebugEnabled = true; }
};

// LLDP reports chassis subtype 7 with a name, the bridge address is all FF, and IF-MIB index 1 is
// empty. Only ifPhysAddress at index 2 yields a MAC, and it takes four requests to reach it.
TEST_F(Collectors, DeviceMacIgnoresNamesAndBroadcastAndFindsIndexTwo) {
  // Debug is on so the discovery lines reach the capture.
  snmpDebugEnabled = true;
  std::vector<VarBind> mib = {
      row("1.0.8802.1.1.2.1.3.1.0", newIntegerValue(7)),  // chassis id subtype local
      row("1.0.8802.1.1.2.1.3.2.0", newStringValue("switch")),
      row("1.3.6.1.2.1.17.1.1.0", newStringValue(hexBytes("FF FF FF FF FF FF"))),
      row("1.3.6.1.2.1.2.2.1.6.1", newStringValue("")),
      row("1.3.6.1.2.1.2.2.1.6.2", newStringValue(hexBytes("00 1A 2B 3C 4D 5E"))),
  };
  ScriptedAgent agent(testing::v2cMib(mib));
  ConsoleCapture console;
  EXPECT_EQ(discoverDeviceMac("127.0.0.1", "public", agentOptions(agent), vndCisco), "00:1A:2B:3C:4D:5E");
  EXPECT_TRUE(console.contains("[SNMP DEBUG] [MAC Discovery] Starting for 127.0.0.1 (vendor: cisco)"));
  EXPECT_TRUE(console.contains("[SNMP DEBUG] [MAC Discovery] Success via IF-MIB (index 2): 00:1A:2B:3C:4D:5E"));
  EXPECT_EQ(agent.receivedCount(), 4);
}

// With chassis subtype 4 the six chassis bytes are taken as the MAC, and discovery ends after its
// first request.
TEST_F(Collectors, DeviceMacFromTheLldpChassisOnlyWithTheMacSubtype) {
  ScriptedAgent agent(testing::v2cMib({row("1.0.8802.1.1.2.1.3.1.0", newIntegerValue(4)),
                                       row("1.0.8802.1.1.2.1.3.2.0", newStringValue(hexBytes("00 1A 2B 3C 4D 5E")))}));
  EXPECT_EQ(discoverDeviceMac("127.0.0.1", "public", agentOptions(agent), vndUnknown), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(agent.receivedCount(), 1);
}

// Thirty interface rows exist, all empty, so no MAC is found; the request count shows the
// interface walk stops at 21 requests with rows still left.
TEST_F(Collectors, DeviceMacWalkStopsAfterTwentyOneRequests) {
  std::vector<VarBind> mib;
  // Indexes 101 to 130, each with an empty physical address.
  for (int i = 1; i <= 30; ++i) mib.push_back(row("1.3.6.1.2.1.2.2.1.6." + std::to_string(100 + i), newStringValue("")));
  ScriptedAgent agent(testing::v2cMib(mib));
  snmpDebugEnabled = true;
  ConsoleCapture console;
  EXPECT_EQ(discoverDeviceMac("127.0.0.1", "public", agentOptions(agent), vndUnknown), "");
  EXPECT_EQ(agent.receivedCount(), 7 + 21);
  EXPECT_TRUE(console.contains("[SNMP DEBUG] [MAC Discovery] Failed - no valid MAC found for 127.0.0.1"));
}

// In the class column, index 1 has class 9 and indexes 1001 and 2001 have class 3. The follow-up
// GET reads eight columns at 1001, the first class-3 index in walk order, and the serial column is
// the sixth of them.
TEST_F(Collectors, EntityColumnsAtTheFirstChassisIndex) {
  const std::string cls = "1.3.6.1.2.1.47.1.1.1.1.5.";
  ScriptedAgent agent(testing::v2cMib({row(cls + "1", newIntegerValue(9)), row(cls + "1001", newIntegerValue(3)),
                                       row(cls + "2001", newIntegerValue(3)),
                                       row("1.3.6.1.2.1.47.1.1.1.1.11.1001", newStringValue("FOC1234X0AB"))}));
  const SnmpResult r = getEntityInventory("127.0.0.1", "public", agentOptions(agent));
  ASSERT_TRUE(r.success) << r.error;
  ASSERT_EQ(r.varBinds.size(), 8u);
  EXPECT_EQ(oidToString(r.varBinds[0].oid), "1.3.6.1.2.1.47.1.1.1.1.2.1001");
  EXPECT_EQ(oidToString(r.varBinds[1].oid), "1.3.6.1.2.1.47.1.1.1.1.7.1001");
  EXPECT_EQ(r.varBinds[5].value.strVal(), "FOC1234X0AB");

  // When the class walk fails no GET follows, so the agent sees a single request.
  ScriptedAgent silent([](const Bytes&, int) { return std::vector<Reply>{}; });
  const SnmpResult failed = getEntityInventory("127.0.0.1", "public", agentOptions(silent, 1, 100));
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(silent.receivedCount(), 1);  // no GET after the failed class walk
}

// The standard forwarding walk gets no reply, while the Q-BRIDGE and port-map rows are served. The
// Q-BRIDGE row with index 1 and bridge port 2 is mapped through port-map entry 2 to ifIndex 10102.
TEST_F(Collectors, QBridgeRowsWhenTheBridgeWalkFails) {
  std::vector<VarBind> mib = {row("1.3.6.1.2.1.17.7.1.2.2.1.2.1.0.26.185.1.2.3", newIntegerValue(2)),
                              row("1.3.6.1.2.1.17.1.4.1.2.2", newIntegerValue(10102))};
  // serve is captured by reference in the agent's handler, so it must outlive the agent; both live
  // until the test ends.
  const auto serve = testing::v2cMib(mib);
  const Oid dot1d = parseOid("1.3.6.1.2.1.17.4.3.1.2");
  // The agent does not answer for the standard forwarding table.
  ScriptedAgent agent([&](const Bytes& request, int index) -> std::vector<Reply> {
    const CommunityMessageDecodeResult d = decodeCommunityMessage(request);
    // A request whose first OID lies under the forwarding-table column gets no reply at all.
    if (d.ok && !d.value.pdu.varBinds.empty() && oidHasPrefix(dot1d, d.value.pdu.varBinds[0].oid)) return {};
    return serve(request, index);
  });
  ConsoleCapture console;
  const MacTableResult r = getMacAddressTable("127.0.0.1", "public", agentOptions(agent, 1, 150));
  ASSERT_TRUE(r.success) << r.error;
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].macAddress, "00:1A:B9:01:02:03");
  EXPECT_EQ(r.entries[0].ifIndex, 10102);
  EXPECT_TRUE(console.contains("[SNMP] Standard bridge MIB failed, trying Q-Bridge MIB..."));

  ScriptedAgent silent([](const Bytes&, int) { return std::vector<Reply>{}; });
  const MacTableResult failed = getMacAddressTable("127.0.0.1", "public", agentOptions(silent, 1, 100));
  EXPECT_FALSE(failed.success);
  // When both walks fail, their two errors are joined with " / ".
  EXPECT_EQ(failed.error, "Failed after 1 attempts / Failed after 1 attempts");
}

// Of the two physAddress rows only the six-byte one becomes an entry; the three-byte "bad" is
// dropped, and the column-3 row adds no entry of its own.
TEST_F(Collectors, ArpTable) {
  std::vector<VarBind> mib = {row("1.3.6.1.2.1.4.22.1.2.2.10.1.1.1", newStringValue(hexBytes("00 00 5E 00 53 01"))),
                              row("1.3.6.1.2.1.4.22.1.2.2.10.1.1.2", newStringValue("bad")),
                              row("1.3.6.1.2.1.4.22.1.3.2.10.1.1.1", newIntegerValue(3))};
  ScriptedAgent agent(testing::v2cMib(mib));
  ConsoleCapture console;
  const ArpTableResult r = getArpTable("127.0.0.1", "public", agentOptions(agent));
  ASSERT_TRUE(r.success) << r.error;
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].mac, "00:00:5E:00:53:01");
  EXPECT_TRUE(console.contains("[SNMP] Getting ARP table from 127.0.0.1"));
  EXPECT_TRUE(console.contains("[SNMP] Found 1 ARP entries"));

  ScriptedAgent silent([](const Bytes&, int) { return std::vector<Reply>{}; });
  const ArpTableResult failed = getArpTable("127.0.0.1", "public", agentOptions(silent, 1, 100));
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "Failed after 1 attempts");
}

// The agent serves a single row, so the connection probe gets noSuchObject back. A reply carrying
// an exception still counts as connected, and the exception kind is named in the message.
TEST_F(Collectors, ConnectionTestCountsAnExceptionAsConnected) {
  ScriptedAgent agent(testing::v2cMib({row("1.3.6.1.2.1.1.5.0", newStringValue("x"))}));
  const ConnectionTestResult r = testConnection("127.0.0.1", "public", agent.port());
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.message, "Connected: noSuchObject");
  EXPECT_GT(r.responseTimeMs, 0);
}

}  // namespace
}  // namespace snmp::queries
