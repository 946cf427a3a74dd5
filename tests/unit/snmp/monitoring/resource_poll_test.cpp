// Which sources the resource poll asks, against a scripted version 2c agent: appliances get
// the UCD-SNMP-MIB request by vendor, a reading once obtained is never asked again, and what
// is read lands in the row and the samples.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_scripts.hpp"
#include "snmp/engine/message.hpp"
#include "snmp/monitoring/resource_poll.hpp"
#include "snmp/store/capabilities.hpp"
#include "store_fixture.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;
using Json = nlohmann::ordered_json;

VarBind vb(const std::string& oid, SnmpValue v) { return VarBind{parseOid(oid), std::move(v)}; }

// UCD-SNMP-MIB: idle 75% (CPU 25), 1000 kB total, 400 kB available.
std::vector<VarBind> ucdMib() {
  return {vb("1.3.6.1.4.1.2021.11.11.0", newIntegerValue(75)), vb("1.3.6.1.4.1.2021.4.5.0", newIntegerValue(1000)),
          vb("1.3.6.1.4.1.2021.4.6.0", newIntegerValue(400)), vb("1.3.6.1.4.1.99.1.0", newIntegerValue(42))};
}

class ResourcePoll : public store_test::StoreTest {
 protected:
  Json row(std::uint16_t port, const std::string& vendor) {
    return Json{{"id", dev},         {"ip", "127.0.0.1"},          {"snmp_port", port},
                {"vendor", vendor},  {"snmp_version", "v2c"},      {"snmp_community", "lab"},
                {"sys_descr", "Cisco Identity Services Engine on Linux"}};
  }
  // The first OID of every request the agent received.
  static std::vector<std::string> asked(const snmp::testing::ScriptedAgent& agent) {
    std::vector<std::string> out;
    for (const Bytes& r : agent.received()) {
      const auto d = decodeCommunityMessage(r);
      if (d.ok && !d.value.pdu.varBinds.empty()) out.push_back(oidToString(d.value.pdu.varBinds.front().oid));
    }
    return out;
  }
  void SetUp() override {
    StoreTest::SetUp();
    dev = addDevice("ise", "127.0.0.1");
  }
  std::int64_t dev = 0;
};

TEST_F(ResourcePoll, ACiscoApplianceIsReadFromUcdOnly) {
  snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib(ucdMib()));
  const ResourceReading r = pollResources(*store, PollSettings{}, row(agent.port(), "cisco"));
  EXPECT_EQ(r.cpu, 25);
  EXPECT_EQ(r.memory, (queries::MemoryReading{600 * 1024, 400 * 1024}));
  EXPECT_EQ(agent.receivedCount(), 1);  // no vendor query after a complete UCD answer
  EXPECT_EQ(value("SELECT cpu_usage || '/' || mem_used || '/' || mem_free FROM snmp_devices"), "25/614400/409600");
  EXPECT_EQ(count("snmp_data"), 3);
}

TEST_F(ResourcePoll, OtherVendorsGetNoUcdRequestAndDiscoveredObjectsComeFirst) {
  snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib(ucdMib()));
  store::saveCpuOid(*store, dev, "1.3.6.1.4.1.99.1.0", "direct");
  pollResources(*store, PollSettings{}, row(agent.port(), "hp"));
  const auto requests = asked(agent);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "1.3.6.1.4.1.99.1.0");
  for (const std::string& oid : requests) EXPECT_NE(oid.rfind("1.3.6.1.4.1.2021.", 0), 0u) << oid;
  EXPECT_EQ(value("SELECT cpu_usage FROM snmp_devices"), "42");
}

TEST_F(ResourcePoll, NothingReadLeavesTheRowAlone) {
  exec("UPDATE snmp_devices SET cpu_usage = 9, mem_used = 8, mem_free = 7");
  snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib({}));
  pollResources(*store, PollSettings{}, row(agent.port(), "hp"));
  EXPECT_EQ(value("SELECT cpu_usage || '/' || mem_used || '/' || mem_free FROM snmp_devices"), "9/8/7");
  EXPECT_EQ(count("snmp_data"), 0);
}

}  // namespace
