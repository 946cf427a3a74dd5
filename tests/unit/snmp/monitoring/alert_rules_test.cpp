// The threshold rules over a real snmp.db: thresholds, texts, cool-downs (occurrences planted
// at chosen times before the store's own clock), exclusions and the document's errors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "snmp/monitoring/alert_rules.hpp"
#include "snmp/store/alerts.hpp"
#include "snmp/store/interfaces.hpp"
#include "store_fixture.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;
using Json = nlohmann::ordered_json;

class AlertRules : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Each test starts with one device, edge-7, whose id every row carries.
    dev = addDevice("edge-7", "10.0.0.7");
  }
  void rules(const Json& doc) { ASSERT_TRUE(store::saveAlertConfig(*store, doc)); }
  // A poll row as checkAlerts reads it; -1 is the default for each reading.
  Json row(std::int64_t cpu = -1, std::int64_t used = -1, std::int64_t freeMem = -1, const std::string& status = "online") {
    return Json{{"id", dev}, {"name", "edge-7"}, {"status", status}, {"cpu_usage", cpu}, {"mem_used", used},
                {"mem_free", freeMem}};
  }
  void check(const Json& r, const std::string& uptime = "", const std::vector<store::InterfaceStatus>& before = {}) {
    checkAlerts(*store, r, uptime, before);
  }
  // Lists each recorded occurrence as name|severity|value|message, in insertion order.
  std::vector<std::string> recorded() {
    std::vector<std::string> out;
    for (const util::Row& r : store->db.query("SELECT a.name || '|' || a.severity || '|' || h.value || '|' || "
                                              "h.message FROM snmp_alert_history h JOIN snmp_alerts a "
                                              "ON a.id = h.alert_id ORDER BY h.id"))
      out.push_back(r[0]);
    return out;
  }
  void backdate(const std::string& modifier) {
    // Moves every recorded occurrence to the given offset from the database's own clock, the clock
    // cool-downs are judged against.
    exec("UPDATE snmp_alert_history SET triggered_at = datetime('now', ?)", {modifier});
  }
  std::int64_t dev = 0;
};

TEST_F(AlertRules, ThresholdsAndTexts) {
  rules(Json{{"cooldown", 0}, {"cpu", {{"enabled", true}, {"threshold", 80}}},
             {"memory", {{"enabled", true}, {"threshold", 90}}}});
  // The test expects whole percentages: 909 used of 1000 counts as 90%, which is not above 90.
  check(row(80, 909, 91));  // 80 is not above 80, 90% is not above 90%
  EXPECT_TRUE(recorded().empty());
  // 81% CPU and 91 of 100 used are each above their thresholds, so both rules record.
  check(row(81, 91, 9));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"CPU High|warning|81|CPU usage at 81% (threshold: 80%)",
                                                  "Memory High|warning|91|Memory usage at 91% (threshold: 90%)"}));
  // The history is emptied before this check; memory is disabled, so its missing reading plays no
  // part.
  rules(Json{{"cpu", {{"enabled", true}, {"threshold", 85.5}}}, {"memory", {{"enabled", false}}}});
  exec("DELETE FROM snmp_alert_history");
  check(row(81, -1, 5));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"CPU High|warning|81|CPU usage at 81% (threshold: 80%)"}));
}

TEST_F(AlertRules, MemoryOfHugeDevicesDoesNotOverflow) {
  rules(Json{{"memory", {{"enabled", true}, {"threshold", 50}}}});
  // Two halves of INT64_MAX make exactly 50%, not above the threshold, even though multiplying
  // either by 100 would not fit in 64 bits.
  check(row(-1, INT64_MAX / 2, INT64_MAX / 2));
  ASSERT_EQ(recorded().size(), 0u);  // exactly 50%
  // INT64_MAX - 10 used with 5 free gives 99% once cut to a whole number.
  check(row(-1, INT64_MAX - 10, 5));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"Memory High|warning|99|Memory usage at 99% (threshold: 50%)"}));
}

TEST_F(AlertRules, OneOccurrencePerCooldown) {
  rules(Json{{"cooldown", 15}, {"cpu", {{"enabled", true}, {"threshold", 10}}}});
  check(row(50));
  // The second poll falls inside the 15-minute cool-down and records nothing.
  check(row(50));
  EXPECT_EQ(recorded().size(), 1u);
  // 14 minutes back is still inside the cool-down; 16 minutes back is past it, so the next poll
  // records.
  backdate("-14 minutes");
  check(row(50));
  EXPECT_EQ(recorded().size(), 1u);
  backdate("-16 minutes");
  check(row(50));
  EXPECT_EQ(recorded().size(), 2u);
  // No cooldown, or a negative one: every poll records (the store compares whole seconds, so
  // the earlier occurrences are moved a second back, as a poll a cycle later would find them).
  for (int cooldown : {0, -5}) {
    rules(Json{{"cooldown", cooldown}, {"cpu", {{"enabled", true}, {"threshold", 10}}}});
    backdate("-1 seconds");
    const auto before = recorded().size();
    check(row(50));
    EXPECT_EQ(recorded().size(), before + 1) << cooldown;
  }
}

TEST_F(AlertRules, RebootOfflineAndSlowResponse) {
  rules(Json{{"cooldown", 0}, {"offline", {{"enabled", true}}}, {"reboot", {{"enabled", true}}},
             {"response", {{"enabled", true}, {"threshold", 5000}}}});
  const auto uptimeSample = [&](const std::string& text, const std::string& age) {
    exec("INSERT INTO snmp_data (device_id, oid, value_type, value_str, timestamp) VALUES (?, ?, 'string', ?, "
         "datetime('now', ?))",
         {dev, std::string(store::kUptimeOid), text, age});
  };
  uptimeSample("5000", "-4 minutes");  // 5000 ticks
  uptimeSample("1000", "-3 minutes");
  store::storeResponseTime(*store, dev, 5000);
  // Moves the first response sample back so the later 5001 ms sample becomes the newest.
  exec("UPDATE snmp_data SET timestamp = datetime('now', '-3 minutes') WHERE oid = 'response_time'");
  check(row(), "1000");  // a drop of 4000 ticks only; 5000 ms is not above 5000
  EXPECT_TRUE(recorded().empty());
  uptimeSample("500000", "-2 minutes");  // now the second-newest
  uptimeSample("100000", "-1 minutes");
  store::storeResponseTime(*store, dev, 5001);
  // The uptime 100000 is below the second-newest sample 500000, which the reboot text quotes.
  check(row(-1, -1, -1, "offline"), "100000");
  // Occurrences come in this rule order: offline, reboot, slow response.
  EXPECT_EQ(recorded(), (std::vector<std::string>{
                            "Device Offline|critical|offline|Device is not responding to SNMP",
                            "Device Reboot|warning|100000|Device rebooted - uptime reset detected (was: 500000)",
                            "Slow Response|info|5001|SNMP response time 5001ms exceeds threshold (5000ms)"}));
}

TEST_F(AlertRules, InterfaceDownOnlyFromUpAndNotExcluded) {
  // Patterns are comma-separated with blanks trimmed; by the expected lines, Vlan10 and Loopback0
  // are excluded and GigabitEthernet1/0/1 is not.
  rules(Json{{"cooldown", 0}, {"interface", {{"enabled", true}, {"excludePatterns", " Vlan* , loopback,gi*1/0/1"}}}});
  const std::pair<std::int64_t, std::string> ifaces[] = {
      {1, "Gi1/0/2"}, {2, "Vlan10"}, {3, "Loopback0"}, {4, "GigabitEthernet1/0/1"}, {5, "Gi1/0/5"}, {6, "Gi1/0/6"}};
  for (const auto& [index, descr] : ifaces)
    store::upsertInterface(*store, dev, store::InterfaceRecord{.ifIndex = index, .descr = descr, .operStatus = 2});
  // Only interfaces that were up (1) before and are down now count: 5 was 7, and 6 has no earlier
  // status.
  check(row(), "", {{1, "Gi1/0/2", 1}, {2, "Vlan10", 1}, {3, "Loopback0", 1}, {4, "GigabitEthernet1/0/1", 1},
                    {5, "Gi1/0/5", 7}});  // 6 is new since the last poll
  EXPECT_EQ(recorded(), (std::vector<std::string>{
                            "Interface Down: Gi1/0/2|warning|down|Interface Gi1/0/2 went down on edge-7",
                            "Interface Down: GigabitEthernet1/0/1|warning|down|Interface GigabitEthernet1/0/1 went "
                            "down on edge-7"}));
  // A bare * pattern excludes any description.
  EXPECT_TRUE(isInterfaceExcluded("anything", "x,*"));
}

TEST_F(AlertRules, BrokenDocumentsStopAtTheBrokenRule) {
  check(row(99));  // no document: nothing
  // A document with only a cool-down enables no rule, so nothing is recorded.
  rules(Json{{"cooldown", 5}});
  check(row(99));
  EXPECT_TRUE(recorded().empty());
  // The response rule lacks a threshold, so it throws after the CPU rule has already recorded.
  rules(Json{{"cooldown", 0}, {"cpu", {{"enabled", true}, {"threshold", 10}}}, {"response", {{"enabled", true}}}});
  EXPECT_THROW(check(row(99)), AlertRuleError);
  EXPECT_EQ(recorded().size(), 1u);  // the CPU rule before it acted
  // A rule without enabled also throws, as does a document that is an array.
  rules(Json{{"cpu", {{"threshold", 10}}}});
  EXPECT_THROW(check(row(99)), AlertRuleError);
  rules(Json::array());
  EXPECT_THROW(check(row(99)), AlertRuleError);
}

}  // namespace
