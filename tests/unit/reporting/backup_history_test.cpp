#include <gtest/gtest.h>

#include "reporting/backup_history.hpp"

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

TEST(BackupHistory, DaysWindowText) {
  EXPECT_EQ(daysText(7), "7.0");
  EXPECT_EQ(daysText(0.5), "0.5");
  EXPECT_EQ(daysText(-2), "-2.0");
}
