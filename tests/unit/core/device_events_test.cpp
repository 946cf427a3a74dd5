/*
 * Checks the device-event hub. Subscribers run in the order they subscribed. Each subscriber can
 * record a failure under its own name in the returned outcome. The syslog cleanup subscriber
 * deletes a removed device's rows through the database handle the event carries, so those deletes
 * commit or roll back with the caller's transaction. Subscriptions last for the whole process, so
 * every subscriber is registered once and all cases share one test.
 */
#include "core/device_events.hpp"

#include <gtest/gtest.h>

#include "core/schema.hpp"
#include "core/syslog_device_cleanup.hpp"
#include "test_support.hpp"
#include "util/database.hpp"
#include "util/strings.hpp"

namespace {

// Subscribers stay for the life of the process, so one test holds every subscription.
TEST(DeviceEvents, SubscribersRunInOrderAndSyslogRowsGoWithTheTransaction) {
  test_support::TempDir dir;
  test_support::ConsoleCapture console;
  std::vector<std::string> seen;
  core::subscribeSyslogDeviceCleanup();
  core::subscribeToDeviceEvents("first", [&](const core::DeviceEvent& e, core::DeviceEventOutcome&) {
    seen.push_back("first " + std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.id));
  });
  core::subscribeToDeviceEvents("failing", [&](const core::DeviceEvent& e, core::DeviceEventOutcome& outcome) {
    seen.push_back("failing " + e.ip);
    if (e.kind == core::DeviceEvent::Kind::Added) outcome["failing"] = "store closed";
  });

  // An Added event with no database handle. The outcome holds only the failing subscriber's entry,
  // keyed by its name, so no other subscriber recorded a failure. The kind Added prints as 0 in
  // the first subscriber's line.
  const auto outcome = core::publishDeviceEvent({core::DeviceEvent::Kind::Added, 7, "10.0.0.7", "sw7"});
  EXPECT_EQ(outcome, (core::DeviceEventOutcome{{"failing", "store closed"}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"first 0 7", "failing 10.0.0.7"}));

  auto db = util::Database::open((dir.path / "switches.db").string());
  db.exec(core::schema::dashboardSyslogScript());
  const auto insert = [&](const char* ip, const char* name) {
    db.execute("INSERT INTO syslog_messages (timestamp, device_ip, device_name, severity_level, severity_name, "
               "raw_message, parsed_message) VALUES ('2025-01-01 00:00:00', ?, ?, 3, 'error', 'r', 'p')",
               {std::string(ip), std::string(name)});
  };
  insert("10.0.0.7", "sw7");
  insert("10.0.0.9", "sw7");  // another address under the device's name
  insert("10.0.0.8", "sw8");
  const auto count = [&](const char* sql) { return util::requireInt64(db.queryValue(sql).value_or("-1")); };
  // The Removing event carries &db, so the cleanup it triggers runs inside whatever transaction is
  // open on that connection.
  const core::DeviceEvent removing{core::DeviceEvent::Kind::Removing, 7, "10.0.0.7", "sw7", &db};
  {
    util::Transaction rolledBack(db);
    core::publishDeviceEvent(removing);
    // Inside the open transaction both sw7 rows are already gone, one matched by address and one
    // by name, which leaves only sw8's row. Leaving the block without commit brings all three
    // back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM syslog_messages"), 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM syslog_messages"), 3);
  {
    util::Transaction kept(db);
    core::publishDeviceEvent(removing);
    kept.commit();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM syslog_messages"), 1);
  // After the commit, the device summary, the total message count and the severity sums all
  // reflect the single row that remains.
  EXPECT_EQ(count("SELECT COUNT(*) FROM syslog_device_summary WHERE device_ip = '10.0.0.7'"), 0);
  EXPECT_EQ(count("SELECT stat_value FROM syslog_statistics WHERE stat_key = 'total_messages'"), 1);
  EXPECT_EQ(count("SELECT SUM(message_count) FROM syslog_severity_summary"), 1);
  EXPECT_TRUE(console.has("[Delete Device] ✅ Deleted syslog device summary for IP 10.0.0.7")) << console.all();
  EXPECT_TRUE(console.has("[Delete Device] ✅ Recalculated global syslog statistics"));
}

}  // namespace
