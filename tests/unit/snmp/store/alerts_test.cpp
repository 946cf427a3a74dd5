/*
 * Exercises the SNMP alert store against a test database built by StoreTest, with the trap tables
 * added and one device planted by the fixture. The plant helper writes history rows with
 * controlled timestamps, and the tests inspect results through raw SQL (exec, value, count) and
 * through the captured console lines. The areas covered are the rules document, alert creation
 * with its per-device definitions and cooldown, acknowledgement, the active list and its trap
 * filters, history paging and totals, and the status overview. Each test runs on a fresh store, so
 * ids and counts start from what SetUp leaves.
 */
#include <gtest/gtest.h>

#include "snmp/store/alerts.hpp"
#include "snmp/store/history.hpp"
#include "snmp/store/trap_filters.hpp"
#include "store_fixture.hpp"
#include "util/json.hpp"

using namespace snmp::store;
using store_test::StoreTest;

namespace {
// Each test starts with the trap tables present, because the active list and its count read the
// trap filters.
class AlertTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    withTrapTables();
    // The device id that plant and most expectations use.
    device = addDevice("r1", "10.0.0.1", 1);
  }
  // n occurrences of one definition, one minute apart, the newest `minutesAgo` ago.
  void plant(std::int64_t alertId, int n, int minutesAgo = 0, const char* message = "m") {
    // For example, n=3 and minutesAgo=5 give rows at -5, -6 and -7 minutes, all for the same
    // device.
    for (int i = 0; i < n; ++i)
      exec("INSERT INTO snmp_alert_history (alert_id, device_id, message, triggered_at) "
           "VALUES (?, ?, ?, datetime('now', ?))",
           {alertId, device, std::string(message), "-" + std::to_string(minutesAgo + i) + " minutes"});
  }
  std::int64_t device = 0;
};
}  // namespace

// The document is stored as its compact dump. An unparsable stored document reads as empty without
// writing any console line.
TEST_F(AlertTest, RulesDocumentRoundTripsCompact) {
  EXPECT_FALSE(getAlertConfig(*store).has_value());
  const auto doc = util::Json::parse(R"({"cooldown": 15, "rules": [{"metric": "cpu", "threshold": 90}]})");
  EXPECT_TRUE(saveAlertConfig(*store, doc));
  EXPECT_EQ(getAlertConfig(*store).value(), doc);
  EXPECT_EQ(value("SELECT config_json FROM snmp_alert_config"), doc.dump());
  exec("UPDATE snmp_alert_config SET config_json = '{broken'");
  console.lines.clear();
  EXPECT_FALSE(getAlertConfig(*store).has_value());
  EXPECT_TRUE(console.lines.empty());
}

// createAlert keys its definition on device and name: a repeat call returns the same id and keeps
// the first severity, while another device gets a new id. Every call still adds a history row,
// three in all.
TEST_F(AlertTest, RaiseWithCooldownAcknowledgeAndClear) {
  EXPECT_FALSE(hasRecentAlert(*store, device, "CPU High", 15));
  const auto id = createAlert(*store, device, "CPU High", "warning", "CPU at 95%", "95");
  EXPECT_GT(id, 0);
  EXPECT_EQ(createAlert(*store, device, "CPU High", "critical", "CPU at 97%", "97"), id);
  EXPECT_EQ(value("SELECT severity FROM snmp_alerts"), "warning");  // the first call's severity stays
  EXPECT_NE(createAlert(*store, addDevice("r2", "10.0.0.2", 2), "CPU High", "warning", "", ""), id);
  EXPECT_TRUE(console.has("[SNMP DB] Total alerts in history after insert: 3"));

  EXPECT_TRUE(hasRecentAlert(*store, device, "CPU High", 15));
  EXPECT_TRUE(hasRecentAlert(*store, device, "CPU High", 0));    // stamped this second
  // A negative window puts the cutoff in the future, so even a row stamped now is too old.
  EXPECT_FALSE(hasRecentAlert(*store, device, "CPU High", -5));  // a time in the future
  exec("UPDATE snmp_alert_history SET triggered_at = datetime('now', '-20 minutes')");
  // Twenty minutes ago lies outside the 15-minute cooldown.
  EXPECT_FALSE(hasRecentAlert(*store, device, "CPU High", 15));

  // Acknowledgements record the user; an id that no row has is not a success.
  const auto first = std::stoll(value("SELECT MIN(id) FROM snmp_alert_history"));
  EXPECT_EQ(acknowledgeAlert(*store, first, "alice"), WriteResult::Done);
  EXPECT_EQ(value("SELECT acknowledged || acknowledged_by FROM snmp_alert_history WHERE id = ?", {first}), "1alice");
  EXPECT_EQ(acknowledgeAlert(*store, 424242, "alice"), WriteResult::NotFound);
  // Only rows not yet acknowledged change: of three rows one was acknowledged, so the first call
  // changes 2 and the second changes 0.
  EXPECT_EQ(acknowledgeAllAlerts(*store, "bob"), 2);
  EXPECT_EQ(acknowledgeAllAlerts(*store, "bob"), 0);
  EXPECT_EQ(count("snmp_alert_history", "acknowledged_by = 'bob'"), 2);

  const auto lastHistory = std::stoll(value("SELECT MAX(id) FROM snmp_alert_history"));
  // Clearing removes history only. The definition survives, and new history ids keep rising above
  // the old maximum.
  EXPECT_TRUE(clearAlertHistory(*store));
  EXPECT_EQ(count("snmp_alert_history"), 0);
  EXPECT_EQ(createAlert(*store, device, "CPU High", "warning", "", ""), id);  // the definition remains
  EXPECT_GT(std::stoll(value("SELECT MAX(id) FROM snmp_alert_history")), lastHistory);
}

TEST_F(AlertTest, ActiveListExaminesTheNewest200AndKeeps100) {
  const auto cpu = createAlert(*store, device, "CPU High", "warning", "old", "");
  exec("DELETE FROM snmp_alert_history");
  plant(cpu, 150);
  // Of 150 active rows, at most 100 are returned.
  EXPECT_EQ(getActiveAlerts(*store).size(), 100u);
  EXPECT_TRUE(console.has("[SNMP DB] getActiveAlerts: total rows in snmp_alert_history=150, active trap filters=0"));

  // 250 active; the newest 150 hidden by a filter: only 50 of the 200 examined remain.
  exec("DELETE FROM snmp_alert_history");
  // The "hide me" rows are the 150 newest (0 to 149 minutes ago), and the "show me" rows are 150
  // to 249 minutes ago.
  plant(cpu, 150, 0, "hide me");
  plant(cpu, 100, 150, "show me");
  // The filter matches the alert name followed by the message, ignoring case. Of the newest 200
  // rows examined, 150 are hidden and 50 remain, newest first.
  ASSERT_TRUE(addTrapFilter(*store, "cpu high hide", "", "startswith", false).success);
  const auto list = getActiveAlerts(*store);
  EXPECT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0]["message"], "show me");
  EXPECT_EQ(list[0]["alert_name"], "CPU High");
  EXPECT_EQ(list[0]["device_ip"], "10.0.0.1");

  // An empty stored filter hides nothing; the count of the overview agrees with the list's rule.
  exec("INSERT INTO snmp_trap_filters (filter_string, match_type) VALUES ('  ', 'contains')");
  // countActiveAlertsLocked expects the caller to hold the store lock. It counts all rows rather
  // than 200, so 250 minus the 150 hidden gives 100, and the whitespace-only filter hides nothing.
  std::lock_guard hold(store->lock);
  EXPECT_EQ(countActiveAlertsLocked(*store), 100);
}

TEST_F(AlertTest, CountSkipsOrphansAndAcknowledgedRows) {
  const auto cpu = createAlert(*store, device, "CPU High", "warning", "m", "");
  // The rows cover a device that does not exist, a NULL acknowledgement, an acknowledged row and a
  // definition that does not exist; only the NULL row counts as active.
  exec("INSERT INTO snmp_alert_history (alert_id, device_id, acknowledged) VALUES (?, 777, 0), (?, ?, NULL), "
       "(?, ?, 1), (9999, ?, 0)", {cpu, cpu, device, cpu, device, device});
  std::lock_guard hold(store->lock);
  EXPECT_EQ(countActiveAlertsLocked(*store), 1);
}

TEST_F(AlertTest, HistoryPagesAndTotalsCoverTheWholeHistory) {
  // The severities differ in case so the totals can show case-insensitive counting.
  const auto crit = createAlert(*store, device, "Device Offline", "CRITICAL", "", "");
  const auto info = createAlert(*store, device, "Slow Response", "info", "", "");
  exec("DELETE FROM snmp_alert_history");
  plant(crit, 12);
  plant(info, 3, 100);
  exec("INSERT INTO snmp_alert_history (alert_id, device_id, acknowledged, triggered_at) "
       "VALUES (9999, 4242, NULL, '2000-01-01 00:00:00')");  // definition and device gone
  // Marks two rows acknowledged, which lowers the active total below the row count.
  exec("UPDATE snmp_alert_history SET acknowledged = 1 WHERE id IN (SELECT id FROM snmp_alert_history LIMIT 2)");

  auto page = getAlertHistory(*store, 1, 10);
  EXPECT_EQ(page.total, 16);
  // All 16 rows count, including the orphan. "CRITICAL" counts as critical, the orphan's missing
  // severity falls under info, and 14 = 16 - 2 acknowledged.
  EXPECT_EQ(page.stats.dump(), R"({"critical":12,"warning":0,"info":4,"active":14})");
  ASSERT_EQ(page.alerts.size(), 10u);
  EXPECT_EQ(page.alerts[0]["alert_type"], "Device Offline");
  EXPECT_TRUE(page.alerts[0].contains("created_at"));
  EXPECT_EQ(getAlertHistory(*store, 2, 10).alerts.size(), 6u);
  // The last row of page 2 is the orphan dated 2000, and its missing definition and device read as
  // empty strings.
  const auto last = getAlertHistory(*store, 2, 10).alerts.back();
  EXPECT_EQ(last["severity"], "");
  EXPECT_EQ(last["device_name"], "");
  EXPECT_EQ(getAlertHistory(*store, 0, 10).alerts.size(), 10u);  // offset -10 reads as 0
  // A limit of 0 yields nothing, -1 means no limit, and the smallest page overflows the offset
  // arithmetic and throws.
  EXPECT_TRUE(getAlertHistory(*store, 1, 0).alerts.empty());
  EXPECT_EQ(getAlertHistory(*store, 1, -1).alerts.size(), 16u);
  EXPECT_THROW(getAlertHistory(*store, std::numeric_limits<std::int64_t>::min(), 10), std::overflow_error);

  const auto options = getAlertFilterOptions(*store);
  // Distinct values come back sorted and keep their stored case.
  EXPECT_EQ(options.severities, (std::vector<std::string>{"CRITICAL", "info"}));
  EXPECT_EQ(options.alertTypes, (std::vector<std::string>{"Device Offline", "Slow Response"}));
  EXPECT_TRUE(console.has(R"([SNMP DB] Filter options: severities=["CRITICAL", "info"] alertTypes=["Device Offline", "Slow Response"])"));

  const auto mine = getDeviceAlerts(*store, device);
  // The 12 + 3 rows of this device are returned and the orphan is left out. The acknowledged flag
  // comes back as a boolean.
  EXPECT_EQ(mine.size(), 15u);
  EXPECT_EQ(mine.front()["acknowledged"], true);  // the two newest were acknowledged
  EXPECT_TRUE(getDeviceAlerts(*store, 4242).empty());
}

// Status matching trims and ignores case, since "Online " counts as online. The device with SNMP
// disabled is left out of the total, and unknown or NULL status counts as offline, giving 8
// devices with 3 online, 4 offline and 1 error.
TEST_F(AlertTest, OverviewCountsByStatus) {
  exec("DELETE FROM snmp_devices");
  const char* statuses[] = {"online", "online", "Online ", "offline", "offline", "unknown", "error"};
  for (const char* s : statuses) exec("INSERT INTO snmp_devices (ip, status) VALUES ('x', ?)", {std::string(s)});
  exec("INSERT INTO snmp_devices (ip, status, snmp_enabled) VALUES ('x', 'online', 0), ('x', NULL, 1)");
  const auto stats = getSnmpStats(*store);
  EXPECT_EQ(stats.dump(), R"({"total_devices":8,"online":3,"offline":4,"errors":1,"active_alerts":0})");
  EXPECT_TRUE(console.has("[SNMP STATS] Total: 8 Online: 3 Offline: 4 Errors: 1"));
}
