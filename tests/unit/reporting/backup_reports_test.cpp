/*
 * Drives the dashboard, report and restore-insight builders against a temporary switches.db
 * registered as the main database, and checks the JSON documents they return. ReportDb creates the
 * switches, backups and restores tables and inserts devices and backups stamped relative to
 * SQLite's local now. Each test seeds rows first and then calls a builder with a span in days. The
 * At variants take a fixed now, which lets the day-bucket test use exact stamps; the others count
 * back from the current time. TzGuard swaps the TZ variable for one test and puts it back when it
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "../test_support.hpp"
#include "core/databases.hpp"
#include "core/schema.hpp"
#include "reporting/backup_reports.hpp"
#include "util/database.hpp"
#include "util/json.hpp"

using namespace reporting;

namespace {

// A switches.db with the tables the reports read; rows added per test.
struct ReportDb {
  // The tables are created before the file is registered, so the report calls, which take no path,
  // find the schema in place.
  ReportDb() {
    path = (dir.path / "switches.db").string();
    db = util::Database::open(path);
    db.exec(core::schema::kSwitches);
    db.exec(core::schema::kBackups);
    db.exec(core::schema::kRestores);
    core::setMainDbPath(path);
  }
  // Stores options as the backup_options text, or NULL when it is omitted; the tests pass
  // {"exclude_from_backup": true} to mark a device as excluded.
  void device(int id, const std::string& name, const char* options = nullptr) {
    db.execute("INSERT INTO switches (id, name, ip, username, password, backup_options) VALUES (?, ?, ?, 'u', 'p', ?)",
               {std::int64_t{id}, name, "10.0.0." + std::to_string(id),
                options ? util::SqlValue(std::string(options)) : util::SqlValue(nullptr)});
  }
  // A backup `minutes` ago in local time.
  void backup(int device, const char* status, int minutes, const char* changes = nullptr) {
    // SQLite computes the stamp from its own local now and a bound offset, so minutes 30 binds
    // '-30 minutes' and the row carries local time in SQLite's datetime text.
    db.execute("INSERT INTO backups (switch_id, timestamp, status, changes_detected) VALUES (?, datetime('now', "
               "'localtime', ?), ?, ?)",
               {std::int64_t{device}, "-" + std::to_string(minutes) + " minutes", std::string(status),
                changes ? util::SqlValue(std::string(changes)) : util::SqlValue(nullptr)});
  }
  // Members are built in declaration order, wherever the constructor is written, so the temporary
  // directory exists before the constructor body builds path inside it.
  test_support::TempDir dir;
  std::string path;
  // Starts default-constructed and is replaced by the database opened in the constructor body.
  util::Database db;
};

// Calls tzset after each change so the C library's local-time conversions use the new zone at
// once, not a cached one.
struct TzGuard {
  explicit TzGuard(const char* tz) {
    // An unset TZ leaves saved empty, so the destructor unsets the variable instead of restoring a
    // value.
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzGuard() {
    if (saved.empty()) unsetenv("TZ");
    else setenv("TZ", saved.c_str(), 1);
    // Calling tzset again makes later tests convert with the restored zone.
    tzset();
  }
  std::string saved;
};

}  // namespace

// With no rows every list is empty, every count is zero and the last-event fields read None; the
// document is compared as text, so key order counts as well.
TEST(DashboardStats, EmptyDatabaseDocument) {
  ReportDb r;
  EXPECT_EQ(util::dumpJson(getBackupDashboardStats(7)),
            R"({"success":true,"deviceTypes":[],"statusCounts":{"success":0,"failed":0},"configChanges":[],)"
            R"("backupsPerDevice":[],"backupFailures":[],"timeline":[],"stats":{"totalDevices":0,)"
            R"("lastFailureDevice":"None","lastChangeDevice":"None","lastBackupTime":"None"}})");
}

TEST(DashboardStats, StatusClassesLabelsAndExclusion) {
  ReportDb r;
  r.device(1, "core-switch-building-7");
  r.device(2, "edge");
  r.device(3, "lab", R"({"exclude_from_backup": true})");
  // With the change row 30 minutes ago, device 1 has six successes in the one-day window.
  for (int i = 0; i < 5; ++i) r.backup(1, "SUCCESS", 10 + i);
  r.backup(2, "PARTIAL", 20);
  r.backup(2, "PARTIAL", 21);
  r.backup(2, "FAILED", 22);
  r.backup(1, "SUCCESS", 30, "Changes: +1 lines added, -0 lines removed, ~1 sections modified");
  r.backup(3, "FAILED", 5, "Changes: +2 lines added");
  const auto doc = getBackupDashboardStats(1);
  ASSERT_TRUE(doc["success"].get<bool>()) << doc.dump();
  EXPECT_EQ(doc["statusCounts"]["success"], 8);  // 6 SUCCESS + 2 PARTIAL
  EXPECT_EQ(doc["statusCounts"]["failed"], 1);   // the excluded device's failure is left out
  // The 22-character name shows as its first 12 characters followed by '...', while a short name
  // such as 'edge' stays whole.
  EXPECT_EQ(doc["backupsPerDevice"][0]["device"], "core-switch-...");
  EXPECT_EQ(doc["backupsPerDevice"][0]["count"], 6);
  // The lab device's failure is excluded, so edge is the only device listed with a failure.
  EXPECT_EQ(doc["backupFailures"].size(), 1u);
  EXPECT_EQ(doc["backupFailures"][0]["device"], "edge");
  // Changes list the excluded device too, by whole name.
  EXPECT_EQ(doc["configChanges"].size(), 2u);
  EXPECT_EQ(doc["timeline"][0]["device"], "core-switch-...");
  // The lab's change 5 minutes ago is the newest change even though the device is excluded; its
  // failure at the same time is not counted, so edge's failure 22 minutes ago is the latest
  // counted one.
  EXPECT_EQ(doc["stats"]["lastChangeDevice"], "lab");
  EXPECT_EQ(doc["stats"]["lastFailureDevice"], "edge");
  // totalDevices counts all three rows, the excluded device included.
  EXPECT_EQ(doc["stats"]["totalDevices"], 3);
  // A span of 1e300 days cannot become a time span, and the overflow is reported in the error
  // field.
  EXPECT_EQ(getBackupDashboardStats(1e300)["error"], "over- or underflow");
}

TEST(BackupReports, CategoriesComplianceAndCoverage) {
  ReportDb r;
  r.device(1, "a");
  r.device(2, "b");
  r.device(3, "c");
  for (int i = 0; i < 7; ++i) r.backup(1, "SUCCESS", 10 + i);
  for (int i = 0; i < 3; ++i) r.backup(1, "FAILED", 20 + i);  // 7 of 10: compliant
  r.backup(2, "SUCCESS", 30);
  r.backup(2, "SUCCESS", 31);
  r.backup(2, "success", 32);  // lower case counts as failed: 2 of 3, not compliant
  r.backup(1, "SUCCESS", 40, "Changes: interface Gi0/1 vlan 20");
  r.backup(1, "SUCCESS", 41, "Changes: switchport mode");
  r.backup(1, "SUCCESS", 42, "transport input ssh");
  r.backup(1, "SUCCESS", 43, "hostname x");
  r.backup(1, "SUCCESS", 44, "logging host");
  r.backup(1, "SUCCESS", 45, "No changes detected");
  const auto doc = getBackupReports(1);
  ASSERT_TRUE(doc["success"].get<bool>()) << doc.dump();
  // Five of the six texts are counted, three as Interface and two as Other, and the array lists
  // Other first.
  EXPECT_EQ(util::dumpJson(doc["configChanges"]), R"([{"type":"Other","count":2},{"type":"Interface","count":3}])");
  // Device a ends with 13 successes out of 16 and b with 2 out of 3, and c, which has no backups,
  // also counts as non-compliant: one against two.
  EXPECT_EQ(util::dumpJson(doc["compliance"]), R"({"compliant":1,"nonCompliant":2})");
  // A one-day span gives a single history bucket labelled as the last 24 hours.
  EXPECT_EQ(doc["history"]["labels"], util::Json::parse(R"(["Last 24h"])"));
  ASSERT_EQ(doc["backupCoverage"].size(), 1u);
  // Coverage today depends on whether the rows above crossed midnight; its shape does not.
  EXPECT_EQ(doc["backupCoverage"][0]["totalDevices"], 3);
  EXPECT_TRUE(doc["backupCoverage"][0]["coverage"].is_number_float());
  // A device without backups is still listed, with every count at zero.
  EXPECT_EQ(util::dumpJson(doc["deviceStatus"][2]), R"({"name":"c","total":0,"success":0,"failed":0})");
  // A negative span gives an empty report with a Recent label and no coverage days, not an error.
  const auto negative = getBackupReports(-2);
  EXPECT_EQ(negative["summary"]["total"], 0);
  EXPECT_EQ(negative["history"]["labels"][0], "Recent");
  EXPECT_TRUE(negative["backupCoverage"].empty());
  // Spans beyond 3660 days either way are refused with a range message, while minus infinity gets
  // the overflow message.
  EXPECT_EQ(getBackupReports(4000)["error"], "days must lie between -3660 and 3660");
  EXPECT_EQ(getBackupReports(-INFINITY)["error"], "over- or underflow");
}

TEST(RestoreInsights, TargetsAddUpAndTextsKeepTheirQuotes) {
  ReportDb r;
  auto restore = [&](const char* target, const char* status, const char* error) {
    r.db.execute("INSERT INTO restores (session_id, device_id, device_name, device_ip, backup_id, restore_target, "
                 "restore_timestamp, status, error_message) VALUES ('s', 1, 'R1', '10.0.0.1', 1, ?, "
                 "datetime('now', 'localtime', '-5 minutes'), ?, ?)",
                 {std::string(target), std::string(status), error ? util::SqlValue(std::string(error)) : util::SqlValue(nullptr)});
  };
  restore("running", "SUCCESS", nullptr);
  // Together with the expected distribution, this shows that 'Running ' with a capital and a
  // trailing space is counted under running, which makes two.
  restore("Running ", "FAILED", "can't connect");
  restore("startup", "SUCCESS", nullptr);
  const auto doc = getRestoreInsights(0.5);
  ASSERT_TRUE(doc["success"].get<bool>()) << doc.dump();
  EXPECT_EQ(util::dumpJson(doc["targetDistribution"]), R"({"running":2,"startup":1})");
  EXPECT_EQ(util::dumpJson(doc["summary"]), R"({"total":3,"success":2,"failed":1})");
  // Half a day is labelled as the last 12 hours.
  EXPECT_EQ(doc["history"]["labels"][0], "Last 12h");
  // There is one slot for each hour of the day, however few restores exist.
  EXPECT_EQ(doc["hourlyDistribution"].size(), 24u);
  bool sawDoubled = false, sawNull = false;
  for (const auto& e : doc["recentRestores"]) {
    // Error texts come back with single quotes doubled, and a missing message comes back as the
    // text NULL.
    sawDoubled |= e["error_message"] == "can''t connect";
    sawNull |= e["error_message"] == "NULL";
  }
  EXPECT_TRUE(sawDoubled && sawNull);
  // A negative span empties both the summary and the recent list.
  const auto negative = getRestoreInsights(-1);
  EXPECT_EQ(negative["summary"]["total"], 0);
  EXPECT_TRUE(negative["recentRestores"].empty());
}

// Day buckets compare text: a row at 23:59:59 belongs to its date, one at 00:00:00 to the
// next, and a date without a time falls in no day (it is before the day's 00:00:00).
TEST(BackupReports, DayBucketEdges) {
  ReportDb r;
  r.device(1, "a");
  auto at = [&](const char* stamp, const char* status) {
    r.db.execute("INSERT INTO backups (switch_id, timestamp, status) VALUES (1, ?, ?)", {std::string(stamp), std::string(status)});
  };
  at("2026-03-06 23:59:59", "SUCCESS");
  at("2026-03-07 00:00:00", "FAILED");
  at("2026-03-07", "SUCCESS");
  at("2026-03-05 12:00:00", "PARTIAL");
  at("2026-03-01 12:00:00", "SUCCESS");  // before the span
  // Now is 10:00 local on the last bucketed day, so three days give that day and the two before
  // it, labelled month-day.
  const auto now = *util::parseLocal("2026-03-07 10:00:00");
  const auto doc = getBackupReportsAt(3, now);
  ASSERT_TRUE(doc["success"].get<bool>()) << doc.dump();
  EXPECT_EQ(util::dumpJson(doc["history"]),
            R"({"labels":["03-05","03-06","03-07"],"success":[1,1,0],"failed":[0,0,1]})");
  // The summary counts four rows: the three bucketed ones plus the date-only row, which lies
  // inside the window though outside every day; PARTIAL counts as success.
  EXPECT_EQ(util::dumpJson(doc["summary"]), R"({"total":4,"success":3,"failed":1})");
  std::vector<std::int64_t> backedUp;
  for (const auto& c : doc["backupCoverage"]) backedUp.push_back(c["devicesBackedUp"]);
  // The last day holds only a failure, so no device counts as backed up that day, while the
  // PARTIAL row still counts on the first day.
  EXPECT_EQ(backedUp, (std::vector<std::int64_t>{1, 1, 0}));
  // One device backed up out of one gives the float 100.0.
  EXPECT_EQ(doc["backupCoverage"][0]["coverage"], 100.0);

  r.db.execute("INSERT INTO restores (session_id, device_id, device_name, backup_id, restore_target, restore_timestamp, "
               "status) VALUES ('s', 1, 'a', 1, 'running', '2026-03-06 23:59:59', 'SUCCESS'), "
               "('s', 1, 'a', 1, 'startup', '2026-03-07 00:00:00', 'FAILED')");
  // With two days, the restore in the last second of one day and the restore at midnight fall into
  // separate buckets.
  const auto insights = getRestoreInsightsAt(2, now);
  EXPECT_EQ(util::dumpJson(insights["history"]), R"({"labels":["03-06","03-07"],"success":[1,0],"failed":[0,1]})");
}

// Stored times are local, so windows are local too: ten hours west of UTC a backup three
// hours old is inside a twelve-hour report and a restore an hour old inside a two-hour one
// (a window counted back from UTC would start after both).
TEST(BackupReports, WindowsAreLocalTime) {
  // TZ is set before any row is written, so the rows' localtime stamps and the reports' windows
  // both use this zone.
  TzGuard tz("Pacific/Honolulu");
  ReportDb r;
  r.device(1, "a");
  r.backup(1, "SUCCESS", 180);
  r.db.execute("INSERT INTO restores (session_id, device_id, device_name, backup_id, restore_target, restore_timestamp, "
               "status) VALUES ('s', 1, 'a', 1, 'running', datetime('now', 'localtime', '-60 minutes'), 'SUCCESS')");
  // Half a day back from local now reaches the backup three hours old.
  EXPECT_EQ(getBackupReports(0.5)["summary"]["total"], 1);
  EXPECT_EQ(getBackupDashboardStats(0.5)["statusCounts"]["success"], 1);
  EXPECT_EQ(getRestoreInsights(2.0 / 24)["summary"]["total"], 1);
  // Half an hour does not reach the restore an hour old, which shows the window really limits the
  // rows.
  EXPECT_EQ(getRestoreInsights(0.5 / 24)["summary"]["total"], 0);
}
