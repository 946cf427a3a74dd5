// A real switches.db file with the dashboard's syslog tables, triggers and settings.
#pragma once

#include <string>

#include "core/database_bootstrap.hpp"
#include "core/schema.hpp"
#include "test_support.hpp"
#include "util/database.hpp"

namespace syslog_analytics_test {

// The members are declared in the order dir, path, db, so the database handle is destroyed before
// the temp folder.
struct FixtureDb {
  FixtureDb() {
    path = (dir.path / "switches.db").string();
    db = util::Database::openShared(path);
    db.exec(core::schema::kSyslogMessages);
    db.exec(core::schema::kSystemSettings);
    // Captures the console output of the summary-table setup so the test output stays quiet.
    test_support::ConsoleCapture quiet;
    core::initSyslogSummaryTables(db);
  }
  // timestampSql is pasted into the statement as an SQL expression, such as a datetime call. The
  // address, level and name are bound as parameters.
  void insert(const std::string& timestampSql, const std::string& ip, int level, const std::string& name) {
    db.execute(
        "INSERT INTO syslog_messages (timestamp, device_ip, severity_level, severity_name, raw_message, parsed_message) "
        "VALUES (" + timestampSql + ", ?, ?, ?, 'r', 'p')",
        {ip, std::int64_t{level}, name});
  }
  // value and stat read column 0 of the first row and expect the query to return at least one row.
  std::int64_t value(const std::string& sql) { return db.queryOne(sql)->integer(0); }
  std::int64_t stat(const std::string& key) {
    return db.queryOne("SELECT stat_value FROM syslog_statistics WHERE stat_key = ?", {key})->integer(0);
  }
  test_support::TempDir dir;
  std::string path;
  util::Database db;
};

}  // namespace syslog_analytics_test
