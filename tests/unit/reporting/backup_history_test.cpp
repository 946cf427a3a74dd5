#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "../test_support.hpp"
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
