// Trap history rows, status changes, alerts and their cooldown over a real snmp.db.
#include <gtest/gtest.h>

#include "snmp/traps/trap_processing.hpp"
#include "store_fixture.hpp"

using namespace snmp;
using namespace snmp::traps;

namespace {

// Builds a trap with only the sender, type, OID and varbinds set. Every other field keeps its
// TrapInfo default, and the interface-label test relies on that default meaning "no interface
// known".
TrapInfo makeTrap(const std::string& from, TrapType type, const std::string& oid,
                  std::vector<TrapVarbind> varbinds = {}) {
  TrapInfo t;
  t.sourceIp = from;
  t.trapType = type;
  t.trapOid = oid;
  t.varbinds = std::move(varbinds);
  return t;
}

class TrapProcessingTest : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    withTrapTables();
    clearUnknownSenderCooldowns();
    deviceId = addDevice("core-sw", "10.0.0.1");
  }
  // The trap is stored in snmp_trap_history before status changes and alerts are applied. History
  // counts therefore include traps whose alert the cooldown skipped.
  void handle(const TrapInfo& t) {
    recordTrap(*store, t);
    processTrap(*store, t);
  }
  // History rows carry only the alert id, so the count joins to snmp_alerts to select by alert
  // name.
  std::int64_t alerts(const std::string& name) {
    return std::stoll(value("SELECT COUNT(*) FROM snmp_alert_history h JOIN snmp_alerts a ON a.id = h.alert_id "
                            "WHERE a.name = ?", {name}));
  }
  std::int64_t deviceId = 0;
};

TEST_F(TrapProcessingTest, ColdStartMarksOnlineRaisesOneAlertWithinTheCooldown) {
  // The device starts offline with an error, so the test can see a cold start both set it online
  // and empty last_error.
  exec("UPDATE snmp_devices SET status='offline', last_error='timeout' WHERE id=?", {deviceId});
  const TrapInfo cold = makeTrap("10.0.0.1", ttColdStart, "1.3.6.1.6.3.1.1.5.1");
  handle(cold);
  EXPECT_EQ(value("SELECT status || '|' || last_error FROM snmp_devices WHERE id=?", {deviceId}), "online|");
  EXPECT_TRUE(console.has("Device core-sw rebooted - marking as online"));
  EXPECT_EQ(value("SELECT a.severity || '|' || h.value || '|' || h.message FROM snmp_alert_history h "
                  "JOIN snmp_alerts a ON a.id = h.alert_id"),
            "warning|coldStart|core-sw performed a cold boot (full restart)");
  // The same trap again falls inside the default cooldown. It is logged as skipped and still
  // stored in history, but it adds no second alert row.
  handle(cold);
  EXPECT_EQ(alerts("Device Cold Start"), 1);
  EXPECT_TRUE(console.has("Skipping alert (cooldown): Device Cold Start for core-sw"));
  EXPECT_EQ(count("snmp_trap_history", "device_id = " + std::to_string(deviceId)), 2) << "both are in the history";

  // A negative cooldown suppresses nothing.
  exec("INSERT INTO snmp_alert_config (id, config_json) VALUES (1, '{\"cooldown\": -1}')");
  // With config row 1 setting the cooldown to -1, a third cold start is alerted even though the
  // earlier alert is recent.
  handle(cold);
  EXPECT_EQ(alerts("Device Cold Start"), 2);
}

TEST_F(TrapProcessingTest, ADeviceWithoutANameIsCalledByItsAddress) {
  // A device row with only an address: the message uses the IP where the name would go, and the
  // sender still counts as known.
  exec("INSERT INTO snmp_devices (ip) VALUES ('10.0.0.5')");
  handle(makeTrap("10.0.0.5", ttWarmStart, "1.3.6.1.6.3.1.1.5.2"));
  EXPECT_EQ(value("SELECT message FROM snmp_alert_history"), "10.0.0.5 performed a warm boot (software restart)");
  EXPECT_FALSE(console.has("Trap from unknown device"));
}

TEST_F(TrapProcessingTest, StatusByTrapType) {
  handle(makeTrap("10.0.0.1", ttAuthFailure, "1.3.6.1.6.3.1.1.5.5"));
  EXPECT_EQ(value("SELECT status || '|' || last_error FROM snmp_devices"), "error|SNMP authentication failure");
  // Link down only raises an alert. The error status left by the authentication failure stays
  // until link up sets the device online.
  handle(makeTrap("10.0.0.1", ttLinkDown, "1.3.6.1.6.3.1.1.5.3"));
  EXPECT_EQ(value("SELECT status FROM snmp_devices"), "error") << "link down changes no status";
  handle(makeTrap("10.0.0.1", ttLinkUp, "1.3.6.1.6.3.1.1.5.4"));
  EXPECT_EQ(value("SELECT status FROM snmp_devices"), "online");
  EXPECT_EQ(value("SELECT severity FROM snmp_alerts WHERE name='SNMP Auth Failure'"), "critical");
}

TEST_F(TrapProcessingTest, InterfaceLabels) {
  TrapInfo none = makeTrap("10.0.0.1", ttLinkDown, "1.3.6.1.6.3.1.1.5.3");
  handle(none);
  EXPECT_EQ(value("SELECT message || '|' || value FROM snmp_alert_history"),
            "Interface unknown interface went down on core-sw|unknown interface");
  exec("DELETE FROM snmp_alert_history");
  // An ifIndex of 0 still counts as a set index, so the label becomes "ifIndex 0" rather than
  // "unknown interface".
  none.ifIndex = 0;
  handle(none);
  EXPECT_EQ(value("SELECT value FROM snmp_alert_history"), "ifIndex 0");
  TrapInfo named = makeTrap("10.0.0.1", ttLinkUp, "1.3.6.1.6.3.1.1.5.4");
  // A description takes the place of the index label in both the message and the alert value.
  named.ifDescr = "Gi0/1";
  handle(named);
  EXPECT_EQ(value("SELECT message FROM snmp_alert_history WHERE value='Gi0/1'"), "Interface Gi0/1 came up on core-sw");
}

TEST_F(TrapProcessingTest, UnknownSenderIsStoredMailedUnderTheCooldownButNotAlerted) {
  const TrapInfo t = makeTrap("10.0.0.10", ttColdStart, "1.3.6.1.6.3.1.1.5.1");
  handle(t);
  EXPECT_EQ(value("SELECT device_id || '|' || trap_type || '|' || varbinds_json FROM snmp_trap_history"),
            "-1|coldStart|[]");
  EXPECT_EQ(count("snmp_alert_history"), 0);
  EXPECT_TRUE(console.has("Trap from unknown device: 10.0.0.10"));
  EXPECT_TRUE(console.has("Alert for unknown device: Device Cold Start - 10.0.0.10 performed a cold boot"));
  // The captured console is cleared so the second pass can show that the per-sender cooldown
  // writes no new notice, only the skip line.
  console.lines.clear();
  handle(t);
  EXPECT_TRUE(console.has("Skipping alert (cooldown): Device Cold Start for 10.0.0.10")) << console.all();
  EXPECT_FALSE(console.has("Alert for unknown device"));
}

TEST_F(TrapProcessingTest, EnterpriseAndUnknownTitles) {
  // An enterprise OID with a known title gets its own alert name and a fixed message text.
  handle(makeTrap("10.0.0.1", ttEnterprise, "1.3.6.1.4.1.9.9.362.0.4"));
  EXPECT_EQ(value("SELECT h.message FROM snmp_alert_history h JOIN snmp_alerts a ON a.id=h.alert_id "
                  "WHERE a.name='Cisco CMI Running Config Changed'"),
            "Running configuration changed on core-sw. A change was made to the active running configuration.");
  // A trap of unknown type is alerted under "Unknown Trap", and its message ends with the
  // varbind's value.
  handle(makeTrap("10.0.0.1", ttUnknown, "1.3.6.1.6.3.1.1.5.6", {{"1.3.6.1.2.1.1.5.0", "router ABC restarted"}}));
  EXPECT_EQ(value("SELECT h.message FROM snmp_alert_history h JOIN snmp_alerts a ON a.id=h.alert_id "
                  "WHERE a.name='Unknown Trap'"),
            "Enterprise trap received from core-sw: router ABC restarted");
  // A titled enterprise trap without a fixed text quotes its title and appends the varbind value.
  handle(makeTrap("10.0.0.1", ttEnterprise, "1.3.6.1.4.1.2636.4.5.1",
                  {{"1.3.6.1.4.1.2636.3.1.1", "FPC 1 removed"}}));
  EXPECT_EQ(value("SELECT h.message FROM snmp_alert_history h JOIN snmp_alerts a ON a.id=h.alert_id "
                  "WHERE a.name='Juniper FRU Insert/Remove'"),
            "'Juniper FRU Insert/Remove' received from core-sw: FPC 1 removed");
}

TEST_F(TrapProcessingTest, VarbindsJsonAndMailDetails) {
  // Of these eight varbinds only four reach the detail text: index, description, admin status and
  // environment, one labelled line each in that order. The quotes inside the description are kept
  // as they are.
  TrapInfo t = makeTrap("10.0.0.1", ttLinkDown, "1.3.6.1.6.3.1.1.5.3",
                        {{"1.3.6.1.2.1.1.3.0", "0d 0h 2m 3s"},
                         {"1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.6.3.1.1.5.3"},
                         {"1.3.6.1.2.1.2.2.1.1.3", "3"},
                         {"1.3.6.1.2.1.2.2.1.2.3", "Gi0/3 \"uplink\""},
                         {"1.3.6.1.2.1.2.2.1.7.3", "1"},
                         {"1.3.6.1.2.1.2.2.1.10.3", "0"},
                         {"1.3.6.1.4.1.9.9.13.1.3.1.3.1", "warm"},
                         {"1.3.6.1.4.1.9.9.1.1", "1.3.6.1.4.1.9.1.1"}});
  // The embedded quote is escaped in the produced JSON.
  EXPECT_EQ(trapVarbindsJson(makeTrap("a", ttUnknown, "", {{"1.2", "x\"y"}})), R"([{"oid":"1.2","value":"x\"y"}])");
  EXPECT_EQ(trapDetailText(t),
            "Interface Index: 3\nInterface: Gi0/3 \"uplink\"\nAdmin Status: 1\nEnvironment: warm");
}

}  // namespace
