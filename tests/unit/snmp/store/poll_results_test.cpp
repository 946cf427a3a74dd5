/*
 * Checks the poll-result layer of the SNMP store. It first tests the uptime-text parser on its
 * own, then follows one device row through a poll's writes and the reads the alert check makes,
 * and ends with the interface status list. The store tests run on the fixture's fresh snmp.db,
 * plant rows with raw SQL and read columns back through value(). Each expectation therefore pins
 * the stored form as well as what the read functions return.
 */
#include <gtest/gtest.h>

#include "snmp/store/device_rows.hpp"
#include "snmp/store/poll_results.hpp"
#include "store_fixture.hpp"
#include "util/json.hpp"

using namespace snmp::store;
using store_test::StoreTest;

// Ticks are hundredths of a second, so a day is 8640000 and an hour 360000. The expectations show
// that an empty text, a letters-only text and the all-zero day form read as -1. Underscores are
// skipped, a unit letter with no number before it is ignored, and an unknown unit adds its number
// as plain ticks. A day count past the range clamps to the int64 maximum.
TEST(ParseUptimeTicks, ReadsTheStoredUptimeTexts) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"", -1},      {"0", 0},          {"-5", -5},     {"+42", 42},
      {"1_000", 1000}, {"2h", 2 * 360000}, {"h5", 5},      {"1d 2x", 8640000 + 2},
      {"abc", -1},   {"0d 0h 0m 0s", -1}, {"14d 6h 56m 7s", 14LL * 8640000 + 6 * 360000 + 56 * 6000 + 700},
      {"99999999999999999999d", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [text, ticks] : cases) EXPECT_EQ(parseUptimeTicks(text), ticks) << text;
}

// getPreviousUptime needs two uptime samples at different times. The first sample's timestamp is
// pushed back a minute by SQL, so the second insert is the latest and the first becomes the
// previous value.
TEST_F(StoreTest, PollWritesAndTheAlertCheckReads) {
  const auto id = addDevice("r1", "10.0.0.1");
  EXPECT_EQ(getLastResponseTime(*store, id), -1);
  EXPECT_EQ(getPreviousUptime(*store, id), "");
  storeResponseTime(*store, id, 0);
  EXPECT_EQ(getLastResponseTime(*store, id), 0);
  // A zero response time is stored as the text 0ms with no float value. Before any sample, the
  // read gives -1.
  EXPECT_EQ(value("SELECT value_str || '|' || typeof(value_float) FROM snmp_data WHERE oid = 'response_time'"),
            "0ms|null");

  updateSystemInfo(*store, id, "descr", "name", "", "contact", "1d 0h 0m 0s");
  updateDeviceVendor(*store, id, "cisco");
  updateDeviceStatus(*store, id, "online", "");
  storePollData(*store, id, kUptimeOid, "string", 0, "1d 0h 0m 0s", 0.0);
  EXPECT_EQ(getPreviousUptime(*store, id), "");  // only one sample
  exec("UPDATE snmp_data SET timestamp = datetime('now', '-1 minute') WHERE oid = ?", {std::string(kUptimeOid)});
  storePollData(*store, id, kUptimeOid, "string", 0, "1d 0h 1m 0s", 0.0);
  EXPECT_EQ(getPreviousUptime(*store, id), "1d 0h 0m 0s");
  // updateSystemInfo was given an empty location, and the row keeps an empty string rather than
  // NULL. The empty text of the integer sample below is kept the same way.
  EXPECT_EQ(value("SELECT quote(sys_location) FROM snmp_devices WHERE id = ?", {id}), "''");
  storePollData(*store, id, "cpu_usage", "integer", 12, "", 0.0);
  EXPECT_EQ(value("SELECT quote(value_str) FROM snmp_data WHERE oid = 'cpu_usage'"), "''");

  // A later failed poll keeps the system texts.
  updateCpuMemory(*store, id, 12, -1, 500);
  // The failed poll writes -1 for memory and sets offline with its error. The description and
  // vendor from the earlier successful poll remain.
  updateDeviceStatus(*store, id, "offline", "Failed after 2 attempts");
  const auto row = getSnmpDeviceById(*store, id).value();
  EXPECT_EQ(row["status"], "offline");
  EXPECT_EQ(row["last_error"], "Failed after 2 attempts");
  EXPECT_EQ(row["sys_descr"], "descr");
  EXPECT_EQ(row["vendor"], "cisco");
  EXPECT_EQ(row["mem_used"], -1);
  EXPECT_NE(row["last_poll"], "");

  // Writes for a device without a row change nothing and print nothing.
  console.lines.clear();
  // Device 999 has no row, so the update touches nothing and the console capture stays empty.
  updateDeviceStatus(*store, 999, "online", "");
  EXPECT_TRUE(console.lines.empty());
}

TEST_F(StoreTest, InterfaceStatusListIsOrderedAndReadsNullAsZero) {
  const auto id = addDevice("r1", "10.0.0.1");
  EXPECT_TRUE(getInterfaceStatusList(*store, id).empty());
  // The rows go in out of index order, with a NULL description and status. The list must come back
  // sorted by if_index, with NULL read as empty text and 0.
  exec("INSERT INTO snmp_interfaces (device_id, if_index, if_descr, if_oper_status) VALUES "
       "(?, 3, 'c', 2), (?, 1, NULL, NULL)", {id, id});
  const auto list = getInterfaceStatusList(*store, id);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ifIndex, 1);
  EXPECT_EQ(list[0].ifDescr, "");
  EXPECT_EQ(list[0].operStatus, 0);
  EXPECT_EQ(list[1].operStatus, 2);
}
