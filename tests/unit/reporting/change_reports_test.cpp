#include <gtest/gtest.h>

#include <chrono>

#include "../test_support.hpp"
#include "core/databases.hpp"
#include "core/schema.hpp"
#include "reporting/change_reports.hpp"
#include "util/database.hpp"
#include "util/json.hpp"

using namespace reporting;

TEST(ChangeReports, CategoriesInTheirOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"switchport access vlan 20", "Interface, VLAN"},
      {"router bgp 65001", "Routing"},
      {"ip access-list extended MGMT", "Security"},
      {"hostname EDGE-2", "Other"},
      {"", "Other"},
      {"SECURITY oracle ROUTE INTERFACE Vlan", "Interface, VLAN, Routing, Security"},
      {"router ospf 1\n interface Vlan10", "Interface, VLAN, Routing"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(changeCategories(text), expected) << text;
}

TEST(ChangeReports, SummaryIsTheFirstLineCutAt200Bytes) {
  EXPECT_EQ(changeSummaryLine("Changes: +1\nx"), "Changes: +1");
  EXPECT_EQ(changeSummaryLine(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(changeSummaryLine(std::string(201, 'a') + "\nb"), std::string(200, 'a') + "...");
  // A two-byte character across the 200th byte is left out whole, never split.
  const std::string text = std::string(199, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(changeSummaryLine(text), std::string(199, 'a') + "...");
}

namespace {

// A switches.db with one device and backups at chosen local times.
struct WindowDb {
  WindowDb() {
    path = (dir.path / "switches.db").string();
    db = util::Database::open(path);
    db.exec(core::schema::kSwitches);
    db.exec(core::schema::kBackups);
    db.exec("INSERT INTO switches (id, name, ip, username, password) VALUES (1, 'sw1', '10.0.0.1', 'u', 'p')");
    core::setMainDbPath(path);
  }
  void backup(util::TimePoint at, const char* status) {
    db.execute("INSERT INTO backups (switch_id, timestamp, status, changes_detected) VALUES (1, ?, ?, 'vlan 9')",
               {util::formatLocal(at), std::string(status)});
  }
  test_support::TempDir dir;
  std::string path;
  util::Database db;
};

}  // namespace

// The window of half a day starts exactly twelve hours back: a backup stamped at that second
// counts, one a second earlier does not; 0.03 days is zero whole hours, so only now counts.
TEST(ChangeReports, WindowStartsAtWholeHoursBack) {
  WindowDb w;
  const auto now = util::timePointFromSeconds(1'780'000'000).value();
  w.backup(now - std::chrono::hours(12), "SUCCESS");
  w.backup(now - std::chrono::hours(12) - std::chrono::seconds(1), "FAILED");
  w.backup(now, "FAILED");

  EXPECT_EQ(getConfigurationChangesAt(0.5, "", 1, 50, now)["total"], 2);
  EXPECT_EQ(getConfigurationChangesAt(0.03, "", 1, 50, now)["total"], 1);
  EXPECT_EQ(getConfigurationTimelineAt(0.5, now)["timeline"][0]["events"].size(), 2u);
  const auto compliance = getBackupComplianceAt(0.5, 1, 50, now);
  const auto& device = compliance["devices"][0];
  EXPECT_EQ(device["totalCount"], 2);
  EXPECT_EQ(device["successRate"].get<double>(), 50.0);
  EXPECT_EQ(device["lastBackup"], util::formatLocal(now));
  EXPECT_EQ(getBackupComplianceAt(7, 1, 50, now)["devices"][0]["complianceReason"], "Success rate below 70%");
}
