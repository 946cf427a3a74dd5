/*
 * Checks how imported configuration files are named from a type, a timestamp and the original
 * name, and how device names are made fit for folder names.
 */
#include "transfer/config_files.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ConfigFileNames, ImportNameTakesDateAndTimeApart) {
  struct Case {
    const char* type;
    const char* timestamp;
    const char* filename;
    const char* expected;
  };
  // "2024-05-01T10:30:00.123" yields 20240501 and 103000, dropping the fraction. A date alone
  // leaves the time empty, so two underscores meet. An empty stamp returns the file name
  // unchanged.
  const Case cases[] = {
      {"running_config", "2024-05-01T10:30:00.123", "r.txt", "running_config_20240501_103000_r.txt"},
      {"startup_config", "2024-05-01T10:30:00", "s.txt", "startup_config_20240501_103000_s.txt"},
      // The backup history writes a space where an ISO time has its T.
      {"running_config", "2024-05-01 10:30:00", "r.txt", "running_config_20240501_103000_r.txt"},
      {"config", "2024-05-01", "c.txt", "config_20240501__c.txt"},
      {"running_config", "", "plain.cfg", "plain.cfg"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer::importFileName(c.type, c.timestamp, c.filename), c.expected) << c.timestamp;
}

TEST(ConfigFileNames, DeviceFoldersLoseTheirSeparators) {
  EXPECT_EQ(transfer::importSafeDeviceName("a/b:c"), "a_b_c");
  EXPECT_EQ(transfer::importSafeDeviceName("x\\*?\"<>|y"), "x_______y");
  EXPECT_EQ(transfer::importSafeDeviceName("core sw 1"), "core sw 1");  // spaces stay on import
  EXPECT_EQ(transfer::safeDeviceName("core sw/1\\a"), "core_sw_1_a");
  EXPECT_EQ(transfer::safeDeviceName("R1:edge"), "R1:edge");
}

}  // namespace
