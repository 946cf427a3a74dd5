#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "../test_support.hpp"
#include "core/backup_hour_counts.hpp"
#include "core/databases.hpp"
#include "core/schema.hpp"
#include "reporting/backup_history.hpp"
#include "reporting/report_kit.hpp"
#include "util/database.hpp"
#include "util/json.hpp"

using namespace reporting;

TEST(BackupHistory, FileSizeBoundaries) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "-"}, {-5, "-"}, {1, "1 B"}, {1024, "1024 B"}, {1025, "1 KB"}, {1048576, "1024 KB"}, {1048577, "1 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatFileSize(bytes), text) << bytes;
}

TEST(BackupHistory, ChangeSummariesThatCountAsChanges) {
  const std::pair<const char*, bool> cases[] = {
      {"Changes: +3 lines added, -1 lines removed", true},
      {"Changes: No changes detected", false},
      {"No changes detected", false},
      {"Initial backup - no previous configuration to compare", false},
      {"Changes detected: interface Gi0/1", true},
      {"Configuration modified: hostname", true},
      {"changes: +1", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(summaryHasChanges(text), expected) << text;
}

// The window's start is the text SQLite's datetime('now', 'localtime', '-N days') gives.
TEST(BackupHistory, DaysWindowStart) {
  test_support::TempDir dir;
  auto db = util::Database::open((dir.path / "t.db").string());
  const auto now = util::SystemClock::now();
  for (double days : {7.0, 0.5, 0.041666, 30.0}) {
    const auto sqlite = db.queryValue("SELECT datetime(?, 'unixepoch', 'localtime', ?)",
                                      {static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               now.time_since_epoch()).count()) / 1000.0,
                                       "-" + realText(days) + " days"});
    EXPECT_EQ(rollingStart(now, days), sqlite) << days;
  }
  EXPECT_EQ(rollingStart(now, -2), std::nullopt);
  EXPECT_EQ(rollingStart(now, -0.0), std::nullopt);
  EXPECT_EQ(rollingStart(now, std::nan("")), std::nullopt);
}

// The page count of a page size far above the row count is one page, not a count that
// wrapped round on the way.
TEST(BackupHistory, HugePageSizeGivesOnePage) {
  test_support::TempDir dir;
  const std::string path = (dir.path / "switches.db").string();
  {
    auto db = util::Database::open(path);
    db.exec(core::schema::kSwitches);
    db.exec(core::schema::kBackups);
    db.exec("INSERT INTO switches (id, name, ip, username, password) VALUES (1, 'sw1', '10.0.0.1', 'u', 'p')");
    for (int i = 0; i < 2; ++i)
      db.exec("INSERT INTO backups (switch_id, timestamp, status) VALUES (1, datetime('now', 'localtime'), 'SUCCESS')");
  }
  core::setMainDbPath(path);
  const auto big = std::numeric_limits<std::int64_t>::max();
  const auto doc = getBackupHistory(7, "", "", 1, big);
  ASSERT_TRUE(doc["success"].get<bool>()) << doc.dump();
  EXPECT_EQ(doc["total"], 2);
  EXPECT_EQ(doc["backups"].size(), 2u);
  EXPECT_EQ(doc["totalPages"], 1);
}

// The history's counts across all devices come from the hourly counts kept by triggers; after
// every kind of write to backups and switches they must equal a count over the rows themselves.
namespace {

struct HourCountsFixture {
  test_support::TempDir dir;
  std::string path = (dir.path / "switches.db").string();
  util::Database db = util::Database::open(path);
  util::TimePoint now = util::SystemClock::now();

  HourCountsFixture() {
    db.exec(core::schema::kSwitches);
    db.exec(core::schema::kBackups);
    for (auto sql : core::schema::kBackupsIndexes) db.exec(sql);
    for (int id = 1; id <= 6; ++id) {
      db.execute("INSERT INTO switches (id, name, ip, username, password) VALUES (?, ?, ?, 'u', 'p')",
                 {std::int64_t{id}, "sw" + std::to_string(id), "10.0.0." + std::to_string(id)});
    }
    core::setMainDbPath(path);
  }

  // Local time `minutes` and 30 seconds back: never within a second of a window's start.
  std::string ago(std::int64_t minutes) const {
    const auto t = now - std::chrono::minutes(minutes) - std::chrono::seconds(30);
    return *rollingStart(t, 0.0);
  }

  // Backups every 37 minutes over nine days, spread over devices 1..6 and an unknown 9, with
  // mixed outcomes.
  void addBackups(int first, int count) {
    const char* statuses[] = {"SUCCESS", "FAILED", "PARTIAL", "SUCCESS", "error", "SUCCESS", "FAILED"};
    for (int i = first; i < first + count; ++i) {
      db.execute("INSERT INTO backups (switch_id, timestamp, status) VALUES (?, ?, ?)",
                 {std::int64_t{i % 7 == 6 ? 9 : i % 7 + 1}, ago(37LL * i), std::string(statuses[i % 7])});
    }
  }

  // The counts straight from the rows, as the history took them before.
  std::array<std::int64_t, 3> plain(double days, const std::string& status) {
    std::string filter;
    util::SqlParams params = {rollingStartParam(util::SystemClock::now(), days)};
    if (status == "SUCCESS") filter = " AND (b.status = 'SUCCESS' OR b.status = 'PARTIAL')";
    else if (status == "FAILED") filter = " AND (b.status != 'SUCCESS' AND b.status != 'PARTIAL')";
    else if (!status.empty()) {
      filter = " AND b.status = ?";
      params.push_back(status);
    }
    auto row = db.queryOne(
        "SELECT SUM(CASE WHEN b.status = 'SUCCESS' OR b.status = 'PARTIAL' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN b.status != 'SUCCESS' AND b.status != 'PARTIAL' THEN 1 ELSE 0 END), COUNT(*) FROM backups b "
        "WHERE b.timestamp >= ?" + filter + " AND b.switch_id IN (SELECT s.id FROM switches s WHERE " +
            std::string(kIncludedDevice) + ")",
        params);
    return {row->nulls[0] ? 0 : row->integer(0), row->nulls[1] ? 0 : row->integer(1), row->integer(2)};
  }

  void expectExact(const std::string& step) {
    for (double days : {0.02, 0.5, 1.0, 2.0, 3.3, 7.0, 30.0, -1.0}) {
      for (const char* status : {"", "SUCCESS", "FAILED", "PARTIAL", "error", "none"}) {
        const auto doc = getBackupHistory(days, "", status, 1, 5);
        ASSERT_TRUE(doc["success"].get<bool>()) << doc.dump();
        const auto want = plain(days, status);
        EXPECT_EQ(doc["successCount"], want[0]) << step << " days " << days << " status " << status;
        EXPECT_EQ(doc["failedCount"], want[1]) << step << " days " << days << " status " << status;
        EXPECT_EQ(doc["total"], want[2]) << step << " days " << days << " status " << status;
      }
    }
  }
};

}  // namespace

TEST(BackupHistory, HourlyCountsStayExactThroughWrites) {
  HourCountsFixture f;
  f.addBackups(0, 200);
  core::ensureBackupHourCounts(f.db);  // filled from rows already there
  f.expectExact("filled");

  // The history reads the hourly counts, not the rows: a wrong count shows.
  f.db.exec("UPDATE backup_hour_counts SET n = n + 1000 WHERE hour = (SELECT MAX(hour) FROM backup_hour_counts)");
  EXPECT_NE(getBackupHistory(30, "", "", 1, 5)["total"], f.plain(30, "")[2]);
  // A trigger lost (a table another program rebuilt): the counts are not trusted until the
  // next start rebuilds them all.
  f.db.exec("DROP TRIGGER backup_hour_counts_backup_insert");
  f.addBackups(700, 20);
  f.expectExact("trigger missing");
  core::ensureBackupHourCounts(f.db);
  f.expectExact("rebuilt");

  const std::pair<const char*, std::string> writes[] = {
      {"insert", ""},
      {"delete", "DELETE FROM backups WHERE id % 5 = 0"},
      {"status", "UPDATE backups SET status = CASE WHEN id % 2 THEN 'FAILED' ELSE 'PARTIAL' END WHERE id % 3 = 0"},
      {"same values", "UPDATE backups SET status = status, timestamp = timestamp, switch_id = switch_id"},
      {"time", "UPDATE backups SET timestamp = datetime(timestamp, '-1 hours') WHERE id % 4 = 1"},
      {"odd time", "UPDATE backups SET timestamp = '9999' WHERE id = 7"},
      {"device", "UPDATE backups SET switch_id = CASE WHEN id % 2 THEN 2 ELSE 9 END WHERE id % 11 = 0"},
      {"no device", "UPDATE backups SET switch_id = NULL WHERE id % 13 = 0"},
      {"excluded", R"(UPDATE switches SET backup_options = '{"exclude_from_backup":true}' WHERE id = 1)"},
      {"excluded spaced", R"(UPDATE switches SET backup_options = '{"a":1, "exclude_from_backup": true}' WHERE id = 2)"},
      {"options null", "UPDATE switches SET backup_options = NULL WHERE id = 1"},
      {"options kept", "UPDATE switches SET backup_options = backup_options, name = name || 'x'"},
      {"device gone", "DELETE FROM switches WHERE id = 3"},
      {"device back", "INSERT INTO switches (id, name, ip, username, password) VALUES (3, 'sw3', 'a', 'u', 'p')"},
      {"unknown adopted", "INSERT INTO switches (id, name, ip, username, password) VALUES (9, 'sw9', 'b', 'u', 'p')"},
      {"excluded added",
       R"(INSERT INTO switches (id, name, ip, username, password, backup_options) VALUES (10, 'sw10', 'c', 'u', 'p', '{"exclude_from_backup":true}'))"},
      {"renumbered", "UPDATE switches SET id = 20 WHERE id = 4"},
      {"renumbered onto backups", "UPDATE switches SET id = 4 WHERE id = 5"},
      {"backup renumbered", "UPDATE backups SET id = id + 100000 WHERE id % 17 = 0"},
      {"all devices gone", "DELETE FROM switches"},
  };
  int next = 200;
  for (const auto& [step, sql] : writes) {
    if (sql.empty()) f.addBackups(next, 60), next += 60;
    else f.db.exec(sql);
    f.expectExact(step);
    if (::testing::Test::HasFailure()) return;
  }
  // Nothing left over once every backup is gone.
  f.db.exec("DELETE FROM backups");
  EXPECT_EQ(f.db.queryValue("SELECT COUNT(*) FROM backup_hour_counts"), "0");
}

// A file verified by a start gets the counts; one without them (another program's new file)
// is still counted, straight from the rows.
TEST(BackupHistory, CountsWithoutHourlyTable) {
  HourCountsFixture f;
  f.addBackups(0, 50);
  f.expectExact("no table");
}
