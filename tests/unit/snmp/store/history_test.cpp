/*
 * Tests the history reads: the clamp on the hour window, the uptime series built from samples with
 * its closing point for an offline device, and the CPU, uptime and memory series, each read oldest
 * first within the window. It also covers traffic history filtered by interface or by the uplink
 * flag. Samples are inserted with SQLite's datetime('now', offset), so every window is relative to
 * the moment the test runs.
 */
#include <gtest/gtest.h>

#include "snmp/store/history.hpp"
#include "snmp/store/poll_results.hpp"
#include "store_fixture.hpp"
#include "util/json.hpp"

using namespace snmp::store;
using store_test::StoreTest;

TEST(HoursModifier, ClampsToOneHourAndOneLeapYear) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {24, "-24 hours"}, {0, "-1 hours"}, {-5, "-1 hours"}, {8784, "-8784 hours"}, {9000, "-8784 hours"}};
  // Hours below 1 become 1 and hours above 8784 (366 days of 24 hours) become 8784, and the result
  // is a modifier for SQLite's datetime.
  for (const auto& [hours, text] : cases) EXPECT_EQ(hoursModifier(hours), text);
}

TEST(UptimeSeries, ClosesAnOfflineDeviceWithAUtcPoint) {
  const std::vector<util::Json> samples = {{{"timestamp", "2026-01-01 00:00:00"}, {"uptime", "1d 0h 0m 0s"}},
                                           {{"timestamp", "2026-01-01 00:01:00"}, {"uptime", "1d 0h 1m 0s"}}};
  // An online device gets its samples unchanged.
  EXPECT_EQ(buildUptimeSeries(samples, "online").size(), 2u);
  // The status check ignores letter case, so 'Offline' matches. A closing point is added at the
  // given time, carrying the last uptime and online false.
  const auto offline = buildUptimeSeries(samples, "Offline", "2026-01-01 00:05:00");
  ASSERT_EQ(offline.size(), 3u);
  EXPECT_EQ(offline[2].dump(), R"({"timestamp":"2026-01-01 00:05:00","uptime":"1d 0h 1m 0s","online":false})");
  // With no samples an offline device still gets one point, with its uptime shown as '-'. A status
  // with a leading blank, or an empty status, is not offline.
  EXPECT_EQ(buildUptimeSeries({}, "offline", "t")[0]["uptime"], "-");
  EXPECT_TRUE(buildUptimeSeries({}, " offline").empty());
  EXPECT_TRUE(buildUptimeSeries({}, "").empty());

  // Without an injected time the closing point is the current UTC time, like the samples.
  test_support::EnvGuard env;
  env.set("TZ", "Pacific/Kiritimati");  // UTC+14: a local time would stand half a day off
  tzset();
  // Only date and hour are compared, so the check holds unless the hour changes between the two
  // reads.
  const auto point = buildUptimeSeries({}, "offline")[0]["timestamp"].get<std::string>();
  env.set("TZ", "UTC");
  tzset();
  char now[32];
  const std::time_t t = std::time(nullptr);
  std::strftime(now, sizeof now, "%Y-%m-%d %H", std::gmtime(&t));
  EXPECT_EQ(point.substr(0, 13), std::string(now));
}

TEST_F(StoreTest, SeriesReadTheWindowOldestFirst) {
  const auto id = addDevice("r1", "10.0.0.1");
  const auto other = addDevice("r2", "10.0.0.2");
  // Each sample sits at now plus the given offset. The 400-day-old sample lies beyond even the
  // longest window.
  const auto at = [&](const char* oid, const char* ago, std::int64_t v, const char* text = "") {
    exec("INSERT INTO snmp_data (device_id, oid, timestamp, value_int, value_str) VALUES (?, ?, datetime('now', ?), ?, ?)",
         {id, std::string(oid), std::string(ago), v, std::string(text)});
  };
  at("cpu_usage", "-30 minutes", 20);
  at("cpu_usage", "-90 minutes", 10);
  at("cpu_usage", "-3 hours", 5);
  at("cpu_usage", "-400 days", 1);
  at(kUptimeOid, "-10 minutes", 0, "0d 1h 0m 0s");
  at("mem_used", "-20 minutes", 300);
  at("mem_free", "-20 minutes", 700);
  at("mem_used", "-10 minutes", 1);
  at("mem_free", "-10 minutes", 2);
  at("mem_used", "-5 minutes", 800);
  at("mem_used", "-4 minutes", 0);
  at("mem_free", "-4 minutes", 0);

  // A one-hour window holds only the 30-minute-old sample.
  const auto cpu1 = getCpuHistory(*store, id, 1);
  ASSERT_EQ(cpu1.size(), 1u);
  EXPECT_EQ(cpu1[0]["value"], 20);
  EXPECT_EQ(getCpuHistory(*store, id, 0).size(), 1u);  // clamped to one hour
  const auto cpu24 = getCpuHistory(*store, id, 24);
  // Over 24 hours the three recent samples come back oldest first, so the 3-hour-old value 5
  // leads.
  ASSERT_EQ(cpu24.size(), 3u);
  EXPECT_EQ(cpu24.front()["value"], 5);
  EXPECT_EQ(getCpuHistory(*store, id, 100000).size(), 3u);  // at most 366 days back
  EXPECT_TRUE(getCpuHistory(*store, other, 24).empty());

  const auto uptime = getUptimeHistory(*store, id, 24);
  ASSERT_EQ(uptime.size(), 1u);
  EXPECT_EQ(uptime[0]["uptime"], "0d 1h 0m 0s");

  // Memory points pair mem_used and mem_free taken at the same timestamp. For example, 300 and 700
  // give 300/1000 = 30 percent, and 1 and 2 give 33. A used value with no free one reports free
  // and percent as -1, and 0 plus 0 has no total, so it also gives -1.
  const auto memory = getMemoryHistory(*store, id, 24);
  ASSERT_EQ(memory.size(), 4u);
  EXPECT_EQ(memory[0]["percent"], 30);
  EXPECT_EQ(memory[1]["percent"], 33);
  EXPECT_EQ((std::vector<util::Json>{memory[2]["used"], memory[2]["free"], memory[2]["percent"]}),
            (std::vector<util::Json>{800, -1, -1}));
  EXPECT_EQ(memory[3]["percent"], -1);
}

TEST_F(StoreTest, TrafficHistoryByInterfaceOrUplinks) {
  const auto id = addDevice("sw", "10.0.0.1");
  // Interface 1 is an uplink, 2 is not and 3 has a NULL flag; interface 5 has traffic but no
  // interface row.
  exec("INSERT INTO snmp_interfaces (device_id, if_index, is_uplink) VALUES (?, 1, 1), (?, 2, 0), (?, 3, NULL)",
       {id, id, id});
  for (std::int64_t ifIndex : {5, 3, 2, 1})
    for (const char* ago : {"-2 minutes", "-1 minutes"})
      exec("INSERT INTO snmp_interface_traffic (device_id, if_index, timestamp, in_octets, in_errors) "
           "VALUES (?, ?, datetime('now', ?), 10, NULL)", {id, ifIndex, std::string(ago)});
  exec("INSERT INTO snmp_interface_traffic (device_id, if_index, timestamp) VALUES (?, 1, datetime('now', '-2 hours'))",
       {id});

  const auto indexes = [](const std::vector<util::Json>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r["if_index"]);
    return out;
  };
  // Index 0 means every interface with traffic, sorted by index and then by time. The 2-hour-old
  // sample lies outside the one-hour window.
  EXPECT_EQ(indexes(getTrafficHistory(*store, id, 0, 1, false)), (std::vector<std::int64_t>{1, 1, 2, 2, 3, 3, 5, 5}));
  // Uplinks only keeps interface 1, because a NULL flag does not count and 5 has no interface row.
  // A 3-hour window adds interface 1's older sample.
  EXPECT_EQ(indexes(getTrafficHistory(*store, id, 0, 1, true)), (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(indexes(getTrafficHistory(*store, id, 0, 3, true)), (std::vector<std::int64_t>{1, 1, 1}));
  const auto five = getTrafficHistory(*store, id, 5, 1, true);  // an index wins over uplinks-only
  EXPECT_EQ(indexes(five), (std::vector<std::int64_t>{5, 5}));
  EXPECT_LT(five[0]["timestamp"].get<std::string>(), five[1]["timestamp"].get<std::string>());
  // A NULL error counter reads as 0, and every row has the same eight keys in this order.
  EXPECT_EQ(five[0]["in_errors"], 0);
  std::vector<std::string> keys;
  for (auto it = five[0].begin(); it != five[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"if_index", "timestamp", "in_octets", "out_octets", "in_errors",
                                            "out_errors", "in_discards", "out_discards"}));
}
