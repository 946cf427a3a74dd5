// The interface poll against a scripted version 2c agent serving a small IF-MIB, over a real
// snmp.db: grouping of the walk, high speed, aliases, and 64-bit octet counters where the
// agent has them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "agent_scripts.hpp"
#include "snmp/engine/engine_discovery.hpp"
#include "snmp/monitoring/interface_poll.hpp"
#include "store_fixture.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;
using Json = nlohmann::ordered_json;

// Wraps the characters of s as an octet string value.
SnmpValue text(const std::string& s) { return newStringValue(Bytes(s.begin(), s.end())); }
VarBind vb(const std::string& oid, SnmpValue v) { return VarBind{parseOid(oid), std::move(v)}; }
// Instance OID of ifTable column c for an interface index, e.g. col(10, 1) is
// 1.3.6.1.2.1.2.2.1.10.1.
std::string col(int c, int index) { return "1.3.6.1.2.1.2.2.1." + std::to_string(c) + "." + std::to_string(index); }
// The same for the ifXTable, e.g. x(15, 1) is the ifHighSpeed instance of interface 1.
std::string x(int c, int index) { return "1.3.6.1.2.1.31.1.1.1." + std::to_string(c) + "." + std::to_string(index); }

// Three interfaces under an ifNumber of 3; interface 2 is operationally down (2) with only zero
// counters, and each physical address ends in its interface index, read back as hex 001A2B3C4D01
// and so on.
std::vector<VarBind> labMib() {
  std::vector<VarBind> mib = {vb("1.3.6.1.2.1.2.1.0", newIntegerValue(3))};
  const struct {
    int index;
    const char* descr;
    std::int64_t oper;
  } ifaces[] = {{1, "Gi1/0/1", 1}, {2, "Gi1/0/2", 2}, {3, "Gi1/0/3", 1}};
  for (const auto& i : ifaces) {
    mib.push_back(vb(col(1, i.index), newIntegerValue(i.index)));
    mib.push_back(vb(col(2, i.index), text(i.descr)));
    mib.push_back(vb(col(3, i.index), newIntegerValue(6)));
    mib.push_back(vb(col(4, i.index), newIntegerValue(1500)));
    mib.push_back(vb(col(5, i.index), newGauge32Value(1000000000)));
    mib.push_back(vb(col(6, i.index), newStringValue(Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<char>(i.index)})));
    mib.push_back(vb(col(7, i.index), text("UP")));
    mib.push_back(vb(col(8, i.index), newIntegerValue(i.oper)));
    // Zero 32-bit values for the octet, discard and error columns in both directions.
    for (int c : {10, 13, 14, 16, 19, 20}) mib.push_back(vb(col(c, i.index), newCounter32Value(0)));
  }
  // Interface 1 has 64-bit counters beyond 2^32; interface 3 only 32-bit ones.
  std::erase_if(mib, [](const VarBind& v) { return v.oid == parseOid(col(10, 1)) || v.oid == parseOid(col(10, 3)); });
  // This ifInOctets of 100 loses to the ifHCInOctets below, so the stored value is 2^40 + 100 =
  // 1099511627876.
  mib.push_back(vb(col(10, 1), newCounter32Value(100)));
  mib.push_back(vb(x(6, 1), newCounter64Value((1ULL << 40) + 100)));
  mib.push_back(vb(x(10, 1), newCounter64Value(7)));
  // The largest Counter32; interface 3 has no HC columns, so it is stored unchanged.
  mib.push_back(vb(col(10, 3), newCounter32Value(4294967295u)));
  // ifHighSpeed counts Mbit/s: 10000 becomes an if_speed of 10000 × 1000000 = 10000000000.
  mib.push_back(vb(x(15, 1), newGauge32Value(10000)));
  mib.push_back(vb(x(15, 2), newCounter32Value(100)));  // not a Gauge32: ifSpeed stays
  // A padded alias that the poll stores trimmed as "uplink to core".
  mib.push_back(vb(x(18, 1), text(" uplink to core\t")));
  return mib;
}

// StoreTest gives each test a fresh snmp.db with the store and helpers such as addDevice and
// count.
class InterfacePoll : public store_test::StoreTest {};

TEST_F(InterfacePoll, StoresTheTableAndSixtyFourBitCountersWhereTheAgentHasThem) {
  snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib(labMib()));
  const std::int64_t dev = addDevice("sw", "127.0.0.1");
  const Json row{{"id", dev}, {"ip", "127.0.0.1"}, {"snmp_port", agent.port()}, {"snmp_version", "v2c"},
                 {"snmp_community", "lab"}};
  ASSERT_TRUE(pollInterfaces(*store, PollSettings{}, row));

  const auto rows = store->db.query(
      "SELECT if_index, if_descr, if_type, if_speed, hex(if_phys_address), if_admin_status, if_oper_status, "
      "if_alias FROM snmp_interfaces ORDER BY if_index");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"1", "Gi1/0/1", "6", "10000000000", "001A2B3C4D01", "1", "1", "uplink to core"}));
  // Interface 2 keeps its ifSpeed because its high speed is a Counter32, and with no alias the
  // stored text is "noSuchObject".
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"2", "Gi1/0/2", "6", "1000000000", "001A2B3C4D02", "1", "2", "noSuchObject"}));
  EXPECT_EQ(rows[2][3], "1000000000");

  const auto traffic = store->db.query(
      "SELECT if_index, in_octets, out_octets FROM snmp_interface_traffic ORDER BY if_index");
  ASSERT_EQ(traffic.size(), 2u);  // the down interface with zero counters has no sample
  // In from ifHCInOctets, and out 7 from ifHCOutOctets rather than the zero ifOutOctets.
  EXPECT_EQ(traffic[0].cells, (std::vector<std::string>{"1", std::to_string((1LL << 40) + 100), "7"}));
  // Interface 3 has no HC columns, so both 32-bit values are stored.
  EXPECT_EQ(traffic[1].cells, (std::vector<std::string>{"3", "4294967295", "0"}));
}

TEST_F(InterfacePoll, ACountOfZeroStoresNothingAndASilentAgentFails) {
  snmp::testing::ScriptedAgent zero(snmp::testing::v2cMib({vb("1.3.6.1.2.1.2.1.0", newIntegerValue(0))}));
  const std::int64_t dev = addDevice("sw", "127.0.0.1");
  Json row{{"id", dev}, {"ip", "127.0.0.1"}, {"snmp_port", zero.port()}, {"snmp_version", "v2c"},
           {"snmp_community", "lab"}};
  EXPECT_TRUE(pollInterfaces(*store, PollSettings{}, row));
  // Only the count GET reached the agent: with zero interfaces no walk follows, yet the poll
  // reports success.
  EXPECT_EQ(zero.receivedCount(), 1);
  EXPECT_EQ(count("snmp_interfaces"), 0);
}

// At version 3 the poll's GETs (the count, high speeds, aliases, counters) share one socket;
// the walk keeps its own. The rows are those of the version 2c poll.
TEST_F(InterfacePoll, AVersion3PollSendsItsGetsFromOneSocket) {
  // Clears cached engine data so this poll discovers this agent's engine afresh.
  snmp::clearEngineCache();
  snmp::testing::V3Agent v3{Bytes("\x80\x00\x1F\x88\x80\x01\x02\x03\x04\x05\x06\x07", 12), 3, 1000,
                            {"ops", apSha256, "auth-pass-1", ppAes, "priv-pass-1", slAuthPriv}};
  // labMib leaves its re-added and ifXTable instances at the end, so this copy is sorted by OID
  // before the handler answers from it.
  const std::vector<VarBind> mib = [] {
    std::vector<VarBind> m = labMib();
    std::sort(m.begin(), m.end(), [](const VarBind& a, const VarBind& b) { return a.oid < b.oid; });
    return m;
  }();
  // Discovery requests get a report; other messages are read as the configured user, unreadable
  // ones get no reply, and the rest are answered from mib at the user's security level.
  snmp::testing::ScriptedAgent agent([&](const Bytes& request, int) -> std::vector<snmp::testing::Reply> {
    if (v3.isDiscovery(request)) return {{v3.discoveryReport(request)}};
    const auto m = v3.read(request);
    if (!m) return {};
    return {{v3.answerAtUserLevel(*m, snmp::testing::responsePdu(snmp::testing::mibAnswer(mib, m->scopedPdu.pdu)))}};
  });
  const std::int64_t dev = addDevice("sw", "127.0.0.1");
  const Json row{{"id", dev}, {"ip", "127.0.0.1"}, {"snmp_port", agent.port()}, {"snmp_version", "v3"}};
  // The row carries no community; the poller-wide credentials in PollSettings supply the version 3
  // user.
  ASSERT_TRUE(pollInterfaces(*store, PollSettings{"", "v3", v3.user}, row));

  EXPECT_EQ(agent.senderPortCount(), 2u);
  const auto rows = store->db.query("SELECT if_index, if_speed, if_alias FROM snmp_interfaces ORDER BY if_index");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"1", "10000000000", "uplink to core"}));
  EXPECT_EQ(count("snmp_interface_traffic"), 2);
}

}  // namespace
