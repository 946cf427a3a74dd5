// The syslog and security views on a real switches.db: device labels cut on UTF-8
// boundaries, the failure documents the routes send, and the lists without a message table.
#include <gtest/gtest.h>

#include "fixture_db.hpp"
#include "syslog_analytics/security_dashboard.hpp"
#include "syslog_analytics/security_events.hpp"
#include "syslog_analytics/syslog_dashboard.hpp"
#include "test_support.hpp"
#include "util/json.hpp"

namespace syslog_analytics {
namespace {

const util::TimePoint kNow = util::SystemClock::now();

TEST(Views, LabelsAreCutWithoutSplittingACharacter) {
  EXPECT_EQ(dashboardDeviceLabel(std::string(25, 'a')), std::string(25, 'a'));
  EXPECT_EQ(dashboardDeviceLabel(std::string(26, 'a')), std::string(22, 'a') + "...");
  // "é" is two bytes, the 22nd and 23rd: the cut steps back before it.
  EXPECT_EQ(dashboardDeviceLabel(std::string(21, 'a') + "é" + "bbbb"), std::string(21, 'a') + "...");
  EXPECT_EQ(securityDeviceLabel(std::string(20, 'x')), std::string(20, 'x'));
  EXPECT_EQ(securityDeviceLabel(std::string(16, 'x') + "€" + "yy"), std::string(16, 'x') + "...");
}

TEST(Views, AListCountThatIsNoIntegerFailsTheDashboard) {
  syslog_analytics_test::FixtureDb f;
  f.db.exec("INSERT INTO syslog_stats_hourly (hour_bucket, device_ip, severity_name, subsystem, message_count) "
            "VALUES (datetime('now', 'localtime'), '10.0.0.1', 'INFO', 'X', 'many')");
  EXPECT_EQ(computeSyslogDashboard(f.db, 1, kNow).dump(),
            R"({"success":false,"error":"invalid integer: 0.0"})");  // SUM of a text is the real 0.0
  f.db.exec("DELETE FROM syslog_stats_hourly");
  const util::Json doc = computeSyslogDashboard(f.db, 1, kNow);
  EXPECT_TRUE(doc["success"].get<bool>());
  EXPECT_EQ(doc["totalMessages"], 0);
}

TEST(Views, WithoutAMessageTableListsAreEmptyAndDeviceListsFail) {
  test_support::TempDir dir;
  util::Database db = util::Database::openShared((dir.path / "switches.db").string());
  SecurityListQuery q;
  EXPECT_EQ(getSecurityEvents(db, q, kNow).dump(),
            R"({"success":true,"events":[],"total":0,"page":1,"pageSize":50,"totalPages":1})");
  EXPECT_EQ(getFailedLogins(db, q, kNow)["logins"], util::Json::array());
  EXPECT_EQ(getSecurityEventDevices(db, 90, kNow).dump(),
            R"({"success":false,"error":"no such table: syslog_messages"})");
  EXPECT_EQ(getFailedLoginDevices(db, 90, kNow)["error"], "no such table: syslog_messages");
  EXPECT_EQ(getSecurityDashboard(db, 7, kNow).dump(), R"({"success":false,"error":"no such table: syslog_messages"})");
}

}  // namespace
}  // namespace syslog_analytics
