// What the inventory poll asks a device and what it makes of odd answers, against a scripted
// version 2c agent: a full entity row spares the vendor helpers, serials that are not text
// count as none, and a device that answers nothing still gets its row.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_scripts.hpp"
#include "snmp/engine/message.hpp"
#include "snmp/monitoring/inventory_poll.hpp"
#include "store_fixture.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;
using Json = nlohmann::ordered_json;

VarBind vb(const std::string& oid, SnmpValue v) { return VarBind{parseOid(oid), std::move(v)}; }
const std::string kEnt = "1.3.6.1.2.1.47.1.1.1.1.";
const std::string kJunosSerial = "1.3.6.1.4.1.2636.3.1.3.0";

class InventoryPoll : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    dev = addDevice("ex", "127.0.0.1");
  }
  Json row(std::uint16_t port, const std::string& vendor, const std::string& sysDescr) {
    return Json{{"id", dev},           {"ip", "127.0.0.1"},         {"snmp_port", port},
                {"vendor", vendor},    {"snmp_version", "v2c"},     {"snmp_community", "lab"},
                {"sys_descr", sysDescr}};
  }
  static bool asked(const snmp::testing::ScriptedAgent& agent, const std::string& oid) {
    for (const Bytes& r : agent.received()) {
      const auto d = decodeCommunityMessage(r);
      if (!d.ok) continue;
      for (const VarBind& v : d.value.pdu.varBinds)
        if (oidToString(v.oid) == oid) return true;
    }
    return false;
  }
  std::string inventory(const std::string& column) {
    return value("SELECT " + column + " FROM snmp_inventory WHERE device_id = ?", {dev});
  }
  std::int64_t dev = 0;
};

TEST_F(InventoryPoll, AFullEntityRowSparesTheVendorHelpers) {
  snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib({
      vb(kEnt + "5.1", newIntegerValue(3)), vb(kEnt + "11.1", newStringValue("ENT-SERIAL")),
      vb(kEnt + "13.1", newStringValue("EX2300-C")), vb(kJunosSerial, newStringValue("JNX-SERIAL")),
  }));
  EXPECT_TRUE(pollInventory(*store, PollSettings{}, row(agent.port(), "juniper", "Juniper mx480 router"), 300));
  EXPECT_FALSE(asked(agent, kJunosSerial));
  EXPECT_EQ(inventory("model || '/' || serial_number || '/' || manufacturer"), "EX2300-C/ENT-SERIAL/Juniper");
}

TEST_F(InventoryPoll, SerialsThatAreNotTextCountAsNone) {
  for (SnmpValue answer : {newIntegerValue(12345), newExceptionValue(svkNoSuchObject)}) {
    snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib({vb(kJunosSerial, answer)}));
    EXPECT_EQ(getJunosSerial("127.0.0.1", "lab", snmp::testing::agentOptions(agent)), "");
  }
  snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib({vb(kJunosSerial, newStringValue(" AB12 \r\n"))}));
  EXPECT_EQ(getJunosSerial("127.0.0.1", "lab", snmp::testing::agentOptions(agent)), "AB12");
}

TEST_F(InventoryPoll, ASilentDeviceStillGetsItsRowAndKeepsStoredValues) {
  exec("INSERT INTO snmp_inventory (device_id, model, serial_number) VALUES (?, 'OLD-MODEL', 'OLD-SERIAL')", {dev});
  snmp::testing::ScriptedAgent silent([](const Bytes&, int) { return std::vector<snmp::testing::Reply>{}; });
  // An unknown vendor word: no family step, the word itself becomes the manufacturer.
  EXPECT_FALSE(pollInventory(*store, PollSettings{}, row(silent.port(), "Acme", "Acme box version 2.1 x"), 100));
  EXPECT_EQ(inventory("model || '/' || serial_number || '/' || manufacturer || '/' || os_version || '/' || description"),
            "OLD-MODEL/OLD-SERIAL/Acme/2.1/Acme box version 2.1 x");
  EXPECT_EQ(value("SELECT vendor FROM snmp_devices WHERE id = ?", {dev}), "unknown");

  // A row without a required key ends the poll before anything is asked or written.
  Json broken = row(silent.port(), "cisco", "");
  broken.erase("sys_descr");
  const int before = silent.receivedCount();
  EXPECT_THROW(pollInventory(*store, PollSettings{}, broken, 100), std::out_of_range);
  EXPECT_EQ(silent.receivedCount(), before);
}

}  // namespace
