/*
 * Checks loadReceiverConfig against a freshly initialised database with one syslog_config value
 * changed per case, against an empty table, and against a missing table. Each case compares the
 * loaded port, retention, batch size and database path, and the WARN and summary lines written to
 * the log.
 */
#include <gtest/gtest.h>

#include "syslog_receiver/receiver_config.hpp"
#include "syslog_receiver/syslog_database.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;

TEST(ReceiverConfig, ValuesDefaultsAndWarnings) {
  // port, retention and batch are the expected loaded values. warning is the expected WARN text,
  // or nullptr when no WARN may appear.
  struct Case { const char* key; const char* value; std::int64_t port, retention, batch; const char* warning; };
  // The seeded batch_size is 100, yet an invalid one falls back to 2000. A leading space, zero or
  // 70000 makes an invalid port, while an empty value gives 514 with no warning.
  const Case cases[] = {
      {nullptr, nullptr, 514, 90, 100, nullptr},  // freshly seeded
      {"server_port", "5514", 5514, 90, 100, nullptr},
      {"server_port", "abc", 514, 90, 100, "Invalid port in config, using default: 514"},
      {"server_port", " 514", 514, 90, 100, "Invalid port in config, using default: 514"},
      {"server_port", "", 514, 90, 100, nullptr},
      {"server_port", "70000", 514, 90, 100, "Invalid port in config, using default: 514"},
      {"server_port", "0", 514, 90, 100, "Invalid port in config, using default: 514"},
      {"retention_days", "30", 514, 30, 100, nullptr},
      {"retention_days", "-5", 514, 90, 100, "Invalid retention_days in config, using default: 90"},
      {"retention_days", "0", 514, 90, 100, "Invalid retention_days in config, using default: 90"},
      {"batch_size", "500", 514, 90, 500, nullptr},
      {"batch_size", "0", 514, 90, 2000, "Invalid batch_size in config, using default: 2000"},
      {"max_message_size", "big", 514, 90, 100, "Invalid max_message_size in config, using default: 8192"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key ? std::string(c.key) + "=" + c.value : "seeded");
    // A new directory per case, so each case starts from the seeded values.
    test_support::TempDir dir;
    const std::string path = dir.file("switches.db");
    { auto db = newSyslogDatabase(path); initializeSyslogDatabase(*db); }
    if (c.key) util::Database::open(path).execute("UPDATE syslog_config SET value = ? WHERE key = ?", {c.value, c.key});
    test_support::CapturedLog log;
    const SyslogConfig config = loadReceiverConfig(path);
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.retentionDays, c.retention);
    EXPECT_EQ(config.batchSize, c.batch);
    EXPECT_EQ(config.dbPath, path);
    if (c.warning) EXPECT_TRUE(log.contains(std::string("WARN: ") + c.warning));
    else EXPECT_FALSE(log.contains("WARN:"));
    EXPECT_TRUE(log.contains(fmt::format("Configuration loaded from database: port={}, retention={} days, batch={}",
                                         c.port, c.retention, c.batch)));
  }
}

TEST(ReceiverConfig, EmptyTableGivesEveryDefault) {
  test_support::TempDir dir;
  const std::string path = dir.file("switches.db");
  // Only the table, with no rows, so every key falls back to its default.
  util::Database::open(path).exec("CREATE TABLE syslog_config (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  test_support::CapturedLog log;
  const SyslogConfig config = loadReceiverConfig(path);
  EXPECT_EQ(config.batchSize, 2000);
  EXPECT_EQ(config.allowMode, "enabled_only");
  EXPECT_TRUE(log.contains("port=514, retention=90 days, batch=2000"));
}

TEST(ReceiverConfig, DatabaseErrorFallsBack) {
  test_support::TempDir dir;
  test_support::CapturedLog log;
  // The file has no syslog_config table, so the query fails and the SQLite error text is quoted in
  // the warning.
  const SyslogConfig config = loadReceiverConfig(dir.file("switches.db"));  // no syslog_config table
  EXPECT_EQ(config.port, 514);
  EXPECT_TRUE(log.contains("WARN: Could not load config from database: no such table: syslog_config - using defaults"));
}
