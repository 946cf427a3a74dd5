/*
 * Checks trap filters at two levels: the pure matching functions, and the store operations that
 * add, toggle, count and remove filters and keep trap history. The store tests call withTrapTables
 * first because the fixture's database starts without trap tables. They then compare the returned
 * result structs and JSON against the raw rows.
 */
#include <gtest/gtest.h>

#include "snmp/store/trap_filters.hpp"
#include "store_fixture.hpp"
#include "util/json.hpp"

using namespace snmp::store;
using store_test::StoreTest;

// filterMatches is checked for each match type: contains, exact, startswith and endswith. When
// caseSensitive is false, only ASCII letters fold. Any other type name, including a differently
// cased one, falls back to contains.
TEST(TrapFilterMatching, OneRuleForEveryMatchType) {
  struct Case {
    const char* text;
    const char* filter;
    const char* type;
    bool caseSensitive;
    bool match;
  };
  const Case cases[] = {
      {"IF LINKDOWN on Gi1", "linkdown", "contains", false, true},
      {"IF LINKDOWN on Gi1", "linkdown", "contains", true, false},
      {"linkDown", "linkdown", "exact", false, true},
      {"linkDown x", "linkdown", "exact", false, false},
      {"a linkDown x", "linkdown", "Exact", false, true},  // unknown type behaves as contains
      {"coldStart now", "cold", "startswith", false, true},
      {"now coldStart", "cold", "startswith", false, false},
      {"now coldStart", "START", "endswith", false, true},
      {"st", "start", "endswith", false, false},
      {"Ümlaut", "ümlaut", "contains", false, false},  // only ASCII letters fold
  };
  for (const auto& c : cases)
    EXPECT_EQ(filterMatches(c.text, c.filter, c.type, c.caseSensitive), c.match) << c.text << " / " << c.filter;
}

// trapMatchesFilter walks the list in order and reports the first enabled filter with a non-empty
// string that matches. Filter 3 therefore wins over 4, and the disabled 1 and the blank 2 are
// skipped.
TEST(TrapFilterMatching, FirstEnabledFilterWinsAndBlankFiltersNeverMatch) {
  std::vector<TrapFilter> filters = {
      {.id = 1, .filterString = "link", .enabled = false},
      {.id = 2, .filterString = "", .enabled = true},
      {.id = 3, .filterString = "link", .enabled = true},
      {.id = 4, .filterString = "down", .enabled = true},
  };
  const auto m = trapMatchesFilter("linkDown", filters);
  EXPECT_TRUE(m.matched);
  EXPECT_EQ(m.filterId, 3);
  EXPECT_FALSE(trapMatchesFilter("coldStart", filters).matched);
  EXPECT_FALSE(trapMatchesFilter("x", {}).matched);

  // isSuppressedByTrapFilter tests the category and message joined by one space, here cpu high. An
  // exact filter without the space does not match, and a blank filter never does.
  EXPECT_FALSE(isSuppressedByTrapFilter("CPU", "high", {}));
  EXPECT_TRUE(isSuppressedByTrapFilter("CPU", "high", {{"cpu high", "exact", false}}));
  EXPECT_FALSE(isSuppressedByTrapFilter("CPU", "high", {{"cpuhigh", "exact", false}}));
  EXPECT_FALSE(isSuppressedByTrapFilter("CPU", "high", {{"", "contains", false}}));
}

TEST_F(StoreTest, FilterWritesReportWhatHappened) {
  withTrapTables();
  const auto a = addTrapFilter(*store, "linkDown", "ports", "contains", false);
  EXPECT_TRUE(a.success);
  EXPECT_EQ(a.message, "Filter added successfully");
  EXPECT_GT(a.id, 0);
  // The duplicate check compares only the string, and exactly. A different match type still counts
  // as existing, while a different letter case does not.
  EXPECT_EQ(addTrapFilter(*store, "linkDown", "", "exact", true).message, "Filter already exists");
  EXPECT_TRUE(addTrapFilter(*store, "LINKDOWN", "", "", true).success);  // other letter case: a new filter
  // An empty string, spaces only and a pair of quotes with nothing inside are all refused before
  // any insert, which leaves two rows.
  for (const char* blank : {"", "   ", "''"}) {
    const auto refused = addTrapFilter(*store, blank, "", "contains", false);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, "Filter string cannot be empty");
  }
  EXPECT_EQ(count("snmp_trap_filters"), 2);

  auto all = getTrapFilters(*store, false);
  ASSERT_EQ(all.size(), 2u);
  // The newer row comes first. It was stored with an empty match type.
  EXPECT_EQ(all[0].filterString, "LINKDOWN");  // newest first
  EXPECT_EQ(all[0].matchType, "contains");     // stored empty, read as contains
  EXPECT_TRUE(all[0].caseSensitive);
  EXPECT_EQ(all[1].id, a.id);
  EXPECT_TRUE(all[1].enabled);
  EXPECT_EQ(all[1].hitCount, 0);

  EXPECT_TRUE(setTrapFilterEnabled(*store, a.id, false).success);
  EXPECT_EQ(getTrapFilters(*store, true).size(), 1u);
  const auto missing = setTrapFilterEnabled(*store, 999, true);
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.message, "Filter not found");
  EXPECT_EQ(removeTrapFilter(*store, 999).message, "Filter not found");

  // Two hits on filter a plus the 7 planted below make total_hits 9. The call for id 999 changes
  // no row.
  incrementFilterHitCount(*store, a.id);
  incrementFilterHitCount(*store, a.id);
  incrementFilterHitCount(*store, 999);
  // The planted row has enabled set to 2. With a now disabled, only LINKDOWN counts toward
  // enabled_filters 1.
  exec("INSERT INTO snmp_trap_filters (filter_string, enabled, hit_count, case_sensitive) VALUES ('x', 2, 7, '1')");
  const auto stats = getTrapFilterStats(*store);
  EXPECT_EQ(stats.dump(), R"({"total_filters":3,"enabled_filters":1,"total_hits":9})");
  const auto json = getTrapFiltersJson(*store);
  EXPECT_EQ(json[0]["enabled"], false);         // 2 is not enabled
  EXPECT_EQ(json[0]["case_sensitive"], true);   // the text '1' is stored as the integer 1
  EXPECT_EQ(removeTrapFilter(*store, a.id).message, "Filter removed successfully");
}

TEST_F(StoreTest, TrapHistoryListsNewestFirstWithItsDefaults) {
  withTrapTables();
  EXPECT_TRUE(getTrapHistory(*store, 100).empty());
  EXPECT_EQ(getTrapFilterStats(*store).dump(), R"({"total_filters":0,"enabled_filters":0,"total_hits":0})");
  // The stored trap keeps -1 as its device id.
  storeTrap(*store, {.sourceIp = "10.0.0.1", .trapType = "linkDown", .trapOid = "1.3.6.1.6.3.1.1.5.3",
                     .sysUptime = 500, .ifIndex = 3, .ifDescr = "Gi0/3", .varbindsJson = "[]", .deviceId = -1});
  // This row has text in the integer if_index and a real uptime, so the reads fall back to -1 and
  // 0. It sorts after the new trap because its received time is older.
  exec("INSERT INTO snmp_trap_history (source_ip, received_at, if_index, sys_uptime) "
       "VALUES ('10.0.0.2', '2000-01-01 00:00:00', 'x', 2.5)");
  const auto rows = getTrapHistory(*store, -1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["device_id"], -1);
  EXPECT_EQ(rows[0]["if_index"], 3);
  EXPECT_EQ(rows[1]["if_index"], -1);
  EXPECT_EQ(rows[1]["sys_uptime"], 0);
  EXPECT_EQ(rows[1]["device_id"], -1);
  EXPECT_EQ(rows[1]["trap_type"], "");
  // A limit of 0 returns nothing and 1 returns a single row, while -1 above returned every row.
  // Clearing succeeds even when the table is already empty.
  EXPECT_TRUE(getTrapHistory(*store, 0).empty());
  EXPECT_EQ(getTrapHistory(*store, 1).size(), 1u);
  EXPECT_TRUE(clearTrapHistory(*store));
  EXPECT_TRUE(clearTrapHistory(*store));
  EXPECT_EQ(count("snmp_trap_history"), 0);
}
