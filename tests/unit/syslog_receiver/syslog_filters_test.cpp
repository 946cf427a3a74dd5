/*
 * Tests filter matching as a pure function, then loading filters, counting hits, the protection
 * setting and the allowed-device list against a real store. The filter helper builds an enabled
 * filter with contains and case-insensitive as defaults. The FilterStore fixture opens and
 * initializes a store, then opens a second raw connection on the same file through which tests
 * insert rows or change the schema before calling the store's functions. Results are read back
 * through that raw connection or from what the functions return.
 */
#include <gtest/gtest.h>

#include "syslog_receiver/syslog_filters.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;

namespace {

SyslogFilter filter(std::int64_t id, std::string text, std::string matchType = "contains", bool caseSensitive = false) {
  SyslogFilter f;
  f.id = id;
  f.filterString = std::move(text);
  f.matchType = std::move(matchType);
  f.caseSensitive = caseSensitive;
  f.enabled = true;
  return f;
}

class FilterStore : public ::testing::Test {
 protected:
  void SetUp() override {
    db = newSyslogDatabase(dir.file("switches.db"));
    initializeSyslogDatabase(*db);
    // Opened after initialization so the store's tables already exist when tests write to them.
    raw = util::Database::open(dir.file("switches.db"));
  }
  test_support::TempDir dir;
  std::shared_ptr<SyslogDatabase> db;
  util::Database raw;
};

}  // namespace

TEST(FilterMatch, MatchTypesQuotesAndCase) {
  struct Case { SyslogFilter f; const char* message; bool matches; };
  // Each case pairs one filter with one message; quotes are stripped only when the same kind
  // stands at both ends, and an empty string left over matches nothing.
  const Case cases[] = {
      {filter(1, "error"), "An ERROR occurred", true},
      {filter(1, "'error'"), "an error", true},
      {filter(1, "\"error\""), "an error", true},
      {filter(1, "''"), "''", false},                   // empty after unquoting
      {filter(1, "'"), "it's", true},                    // one quote stays a quote
      {filter(1, "'error\""), "'error\"", true},         // mixed quotes stay
      {filter(1, "'error\""), "error", false},
      {filter(1, " error"), "error at start", false},    // nothing is trimmed
      {filter(1, "ERROR", "contains", true), "an error", false},
      {filter(1, "ERROR", "contains", false), "an error", true},
      {filter(1, "an error", "exact"), "an error", true},
      {filter(1, "an error", "exact"), "an error!", false},
      {filter(1, "an error", "Exact"), "an error!", true},  // unknown type: contains
      {filter(1, "an", "regex"), "plan", true},
      {filter(1, "an", "startswith"), "plan", false},
      {filter(1, "an", "endswith"), "plan", true},
      {filter(1, "x", "endswith"), "", false},
  };
  // Each filter is tested alone, so only its own match decides the result.
  for (const auto& c : cases) {
    EXPECT_EQ(findMatchingSyslogFilter(c.message, {c.f}).has_value(), c.matches)
        << c.f.filterString << " " << c.f.matchType << " on '" << c.message << "'";
  }
  auto disabled = filter(9, "error");
  disabled.enabled = false;
  EXPECT_FALSE(findMatchingSyslogFilter("error", {disabled}).has_value());
  // A disabled filter is skipped even when it matches, and among the enabled ones the first match
  // in list order wins: id 3 before id 4.
  EXPECT_EQ(findMatchingSyslogFilter("error", {disabled, filter(3, "err"), filter(4, "error")}), 3);
}

TEST_F(FilterStore, NewestFirstEnabledOnlyAndHitCounts) {
  raw.exec("INSERT INTO syslog_filters (filter_string, created_at) VALUES ('old', '2024-01-01 00:00:00')");
  raw.exec("INSERT INTO syslog_filters (filter_string, created_at) VALUES ('new', '2024-06-01 00:00:00')");
  // No created_at is given here or in the next row, so both take CURRENT_TIMESTAMP and sort as
  // newest.
  raw.exec("INSERT INTO syslog_filters (filter_string, enabled) VALUES ('off', 0)");
  // A NULL match type loads as contains, and the text '1' in case_sensitive loads as true.
  raw.exec("INSERT INTO syslog_filters (filter_string, match_type, case_sensitive) VALUES ('n2', NULL, '1')");
  auto filters = getSyslogFilters(*db, true);
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].filterString, "n2");  // CURRENT_TIMESTAMP is newest
  EXPECT_EQ(filters[0].matchType, "contains");
  EXPECT_TRUE(filters[0].caseSensitive);
  EXPECT_EQ(filters[1].filterString, "new");
  EXPECT_EQ(filters[2].filterString, "old");
  // Passing false also loads the disabled filter: four rows.
  EXPECT_EQ(getSyslogFilters(*db, false).size(), 4u);
  // The newest filter that matches wins ("new" before "old"), and only its count grows.
  const auto hit = findMatchingSyslogFilter("old new", filters);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, filters[1].id);
  incrementSyslogFilterHits(*db, *hit);
  // An id with no row changes nothing and does not throw.
  incrementSyslogFilterHits(*db, 12345);  // no such row: nothing happens
  EXPECT_EQ(raw.queryValue("SELECT group_concat(filter_string || '=' || hit_count) FROM syslog_filters ORDER BY id"),
            "old=0,new=1,off=0,n2=0");
}

// A hit count is written on the receive thread for every filtered datagram; a full sync of
// the log per count held that thread so long that datagrams meant to be kept were lost in
// the kernel. The counts commit like the stored messages do.
TEST_F(FilterStore, HitCountsCommitWithoutAFullSyncEach) {
  std::string synchronous;
  // The settings connection is separate from the store's; both report synchronous 1, which SQLite
  // calls NORMAL.
  withSettingsConnection(*db, [&](util::Database& c) { synchronous = c.queryValue("PRAGMA synchronous").value_or(""); });
  EXPECT_EQ(synchronous, "1");  // NORMAL, as on the store's own connection
  EXPECT_EQ(db->connection.queryValue("PRAGMA synchronous").value_or(""), "1");
}

TEST_F(FilterStore, OddRowsAreConvertedOrFailTheLoad) {
  // The column's TEXT affinity leaves a blob as a blob, so loading has to convert it and log the
  // type it found.
  raw.exec("INSERT INTO syslog_filters (filter_string) VALUES (x'4142')");  // TEXT affinity keeps a blob
  test_support::CapturedLog log;
  auto filters = getSyslogFilters(*db, true);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].filterString, "x'4142'");
  EXPECT_TRUE(log.contains("Filter string was not dvkString, converted from: dvkBlob"));
  raw.exec("CREATE TABLE f2 AS SELECT * FROM syslog_filters");
  raw.exec("DROP TABLE syslog_filters");
  // The table is rebuilt with a TEXT id so a row can hold a non-integer id.
  raw.exec("CREATE TABLE syslog_filters (id TEXT, filter_string TEXT, description TEXT, match_type TEXT, "
           "case_sensitive INTEGER, enabled INTEGER, hit_count INTEGER, created_at TEXT)");
  raw.exec("INSERT INTO syslog_filters VALUES ('abc', 'x', '', 'contains', 0, 1, 0, '')");
  // One unreadable id fails the whole load: the result is empty and the error is logged.
  EXPECT_TRUE(getSyslogFilters(*db, true).empty());
  EXPECT_TRUE(log.contains("ERROR: Error getting syslog filters: invalid integer: abc"));
}

TEST_F(FilterStore, ProtectionSetting) {
  test_support::CapturedLog log;
  // With no system_settings table the check returns false and logs why.
  EXPECT_FALSE(isSyslogProtectionEnabled(*db));  // no table yet
  EXPECT_TRUE(log.contains("Error checking syslog protection setting: no such table: system_settings (defaulting to disabled)"));
  raw.exec("CREATE TABLE system_settings (id INTEGER PRIMARY KEY, setting_key TEXT NOT NULL UNIQUE, setting_value TEXT NOT NULL)");
  EXPECT_FALSE(isSyslogProtectionEnabled(*db));  // no row
  // Only the exact lower-case value true enables protection; True, 1 and false do not.
  for (const auto& [value, expected] : std::vector<std::pair<std::string, bool>>{{"true", true}, {"True", false}, {"1", false}, {"false", false}}) {
    raw.execute("INSERT OR REPLACE INTO system_settings (id, setting_key, setting_value) VALUES (1, 'syslog_protection_enabled', ?)", {value});
    EXPECT_EQ(isSyslogProtectionEnabled(*db), expected) << value;
  }
}

TEST_F(FilterStore, AllowedDevicesByMode) {
  raw.exec("INSERT INTO switches (name, ip, username, password, syslog_enabled) VALUES "
           "('a', '10.0.0.1', 'u', 'p', 1), ('b', '10.0.0.2', 'u', 'p', 0), ('c', '', 'u', 'p', 1), ('d', '10.0.0.1', 'u', 'p', 1)");
  // The default mode enabled_only lists IPs of enabled switches: b is disabled, c has an empty IP,
  // and a and d share one IP listed once.
  EXPECT_EQ(getAllowedDevices(*db), (std::vector<std::string>{"10.0.0.1"}));
  // An empty value and the upper-case ALL_DEVICES both act like enabled_only.
  for (const char* mode : {"", "ALL_DEVICES"}) {
    raw.execute("UPDATE syslog_config SET value = ? WHERE key = 'allow_mode'", {mode});
    EXPECT_EQ(getAllowedDevices(*db).size(), 1u) << mode;
  }
  raw.exec("UPDATE syslog_config SET value = 'all_devices' WHERE key = 'allow_mode'");
  // all_devices adds the disabled switch, still leaving out the empty IP and listing the repeated
  // one once.
  EXPECT_EQ(getAllowedDevices(*db), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
}
