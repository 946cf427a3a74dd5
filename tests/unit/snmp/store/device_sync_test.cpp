/*
 * Exercises the store's side of the switch inventory: mirroring a switches.db into snmp_devices
 * keyed by switch id, storing and masking SNMP credentials, reading device rows with fallbacks for
 * each column, and removing a device together with every row that refers to it. Each test runs
 * against the StoreTest fixture's store. Outcomes are checked through the store's functions,
 * through raw SQL with the fixture's value, count and exec helpers, and through the lines written
 * to the captured console. The Inventory helper builds a separate database file holding only id,
 * name and ip, and the sync reads that file by its path.
 */
#include <gtest/gtest.h>

#include "snmp/store/device_rows.hpp"
#include "snmp/store/device_sync.hpp"
#include "snmp/store/trap_filters.hpp"
#include "store_fixture.hpp"
#include "util/json.hpp"

using namespace snmp::store;
using store_test::StoreTest;

namespace {
// A switches.db of the inventory's layout (the columns the synchronisation reads).
struct Inventory {
  explicit Inventory(const std::filesystem::path& path) : path(path.string()) {
    db = util::Database::open(this->path);
    db.exec("CREATE TABLE switches (id INTEGER PRIMARY KEY, name TEXT NOT NULL, ip TEXT NOT NULL)");
  }
  void add(std::int64_t id, const std::string& name, const std::string& ip) {
    db.execute("INSERT INTO switches (id, name, ip) VALUES (?, ?, ?)", {id, name, ip});
  }
  std::string path;
  util::Database db;
};
}  // namespace

TEST_F(StoreTest, SyncMirrorsTheInventoryById) {
  Inventory inv(dir.path / "switches.db");
  // An empty switches table still counts as a successful sync: the success line is logged and no
  // device is added.
  syncAllFromSwitchesDb(*store, inv.path);
  EXPECT_EQ(console.lines.back(), "[SNMP DB] Synced all devices from switches.db");
  EXPECT_EQ(count("snmp_devices"), 0);

  inv.add(1, "core", "10.0.0.1");
  inv.add(2, "  'O'Brien'  ", "10.0.0.1");  // same address, name wrapped in blanks and quotes
  syncAllFromSwitchesDb(*store, inv.path);
  EXPECT_TRUE(console.has("[SNMP DB] Added device from switch: core (10.0.0.1)"));
  // Rows are ordered by switch_id. The second name loses its surrounding blanks and its outer pair
  // of single quotes but keeps the inner quote, and two switches may share one address.
  EXPECT_EQ(value("SELECT group_concat(name, '|') FROM (SELECT name FROM snmp_devices ORDER BY switch_id)"),
            "core|O'Brien");
  // A newly added device gets SNMP enabled, community public, v2c, port 161 and a 60 s poll
  // interval.
  const auto row = getSnmpDeviceBySwitchId(*store, 1).value();
  EXPECT_EQ(row["snmp_enabled"], true);
  EXPECT_EQ(row["snmp_community"], "public");
  EXPECT_EQ(row["snmp_version"], "v2c");
  EXPECT_EQ(row["snmp_port"], 161);
  EXPECT_EQ(row["poll_interval"], 60);

  // A rename and a new address keep the row, its id and its settings.
  exec("UPDATE snmp_devices SET status = 'online', snmp_version = 'v3' WHERE switch_id = 1");
  // Matching is by switch id only, so the new name and address update row 1 in place instead of
  // adding a third row. Status and snmp_version, set outside the sync, survive it.
  inv.db.exec("UPDATE switches SET name = 'core-renamed', ip = '10.0.0.9' WHERE id = 1");
  // Cleared so the Added check below sees only this sync's lines.
  console.lines.clear();
  syncAllFromSwitchesDb(*store, inv.path);
  EXPECT_EQ(count("snmp_devices"), 2);
  EXPECT_TRUE(console.has("[SNMP DB] Updated device from switch: core-renamed (10.0.0.9)"));
  EXPECT_FALSE(console.has("Added device"));
  const auto renamed = getSnmpDeviceBySwitchId(*store, 1).value();
  EXPECT_EQ(renamed["id"], row["id"]);
  EXPECT_EQ(renamed["status"], "online");
  EXPECT_EQ(renamed["snmp_version"], "v3");
}

TEST_F(StoreTest, SyncStopsAtAnIdThatIsNotAnIntegerAndNeverCreatesAMissingFile) {
  Inventory inv(dir.path / "switches.db");
  inv.db.exec("DROP TABLE switches");
  inv.db.exec("CREATE TABLE switches (id TEXT, name TEXT, ip TEXT)");
  // 'x1' cannot be read as an integer, so the whole sync ends with that error and the final
  // success line is never written.
  inv.db.exec("INSERT INTO switches VALUES ('x1', 'bad', '10.0.0.2'), ('2', 'late', '10.0.0.3')");
  syncAllFromSwitchesDb(*store, inv.path);
  EXPECT_TRUE(console.has("[SNMP DB] Error syncing all devices: invalid integer: x1"));
  EXPECT_FALSE(console.has("Synced all devices"));

  // A missing file is reported as an error rather than read as an empty inventory, and the sync
  // does not create the file.
  syncAllFromSwitchesDb(*store, (dir.path / "absent.db").string());
  EXPECT_TRUE(console.has("[SNMP DB] Error syncing all devices: "));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "absent.db"));
}

TEST_F(StoreTest, AFailedSyncSaysSo) {
  // syncDeviceFromSwitch reports success as a bool. With snmp_devices dropped it returns false and
  // appends the database error text to its log line.
  EXPECT_TRUE(syncDeviceFromSwitch(*store, 1, "10.0.0.1", "a"));
  exec("DROP TABLE snmp_devices");
  EXPECT_FALSE(syncDeviceFromSwitch(*store, 1, "10.0.0.1", "a"));
  EXPECT_TRUE(console.has("[SNMP DB] Error syncing device: no such table: snmp_devices"));
}

TEST_F(StoreTest, SettingsAreStoredEncryptedAndAMaskKeepsTheStoredValue) {
  const auto a = addDevice("a", "10.0.0.1", 1);
  const auto b = addDevice("b", "10.0.0.2", 2);
  DeviceSnmpSettings s{.community = "s3cret", .version = "v3", .port = 1161, .pollInterval = 30, .enabled = false,
                       .v3 = {"user", "SHA", "authpass", "AES", "", "authPriv"}};
  // Secrets are written with an ENC: prefix, while an empty private password is stored as empty
  // text, which quote() shows as ''.
  EXPECT_EQ(updateDeviceSnmpSettings(*store, a, s), WriteResult::Done);
  EXPECT_EQ(value("SELECT substr(snmp_community, 1, 4) || substr(v3_auth_password, 1, 4) || "
                  "quote(v3_priv_password) FROM snmp_devices WHERE id = ?", {a}),
            "ENC:ENC:''");
  auto row = getSnmpDeviceById(*store, a).value();
  EXPECT_EQ(row["snmp_community"], "s3cret");  // handed to the poller in clear
  EXPECT_EQ(row["v3_auth_password"], "authpass");
  EXPECT_EQ(row["snmp_enabled"], false);
  // maskDeviceSecrets turns a non-empty secret into eight asterisks and leaves an empty one empty.
  maskDeviceSecrets(row);
  EXPECT_EQ(row["snmp_community"], "********");
  EXPECT_EQ(row["v3_priv_password"], "");

  // Sending the mask back as a value keeps what is stored, so values that were read masked can be
  // saved again unchanged.
  s.community = "********";
  s.v3.authPassword = "********";
  EXPECT_EQ(updateDeviceSnmpSettings(*store, a, s), WriteResult::Done);
  row = getSnmpDeviceById(*store, a).value();
  EXPECT_EQ(row["snmp_community"], "s3cret");
  EXPECT_EQ(row["v3_auth_password"], "authpass");

  // A device that does not exist is not a success.
  EXPECT_EQ(updateDeviceSnmpSettings(*store, 999, s), WriteResult::NotFound);

  // Poller-wide v2c: every row gets version and community, v3 columns stay.
  EXPECT_EQ(updateAllDevicesSnmpSettings(*store, {.version = "v2c", .community = "shared", .port = 161,
                                                  .pollInterval = 60}),
            2);
  // updateAllDevicesSnmpSettings returned 2, one for each device row. In the v2c form it leaves
  // device a's v3 columns as they were.
  EXPECT_EQ(getSnmpDeviceById(*store, b)->at("snmp_community"), "shared");
  EXPECT_EQ(getSnmpDeviceById(*store, a)->at("v3_auth_password"), "authpass");
  // "V3" in capitals is not the v3 form.
  updateAllDevicesSnmpSettings(*store, {.version = "V3", .community = "caps", .port = 161, .pollInterval = 60});
  // The version check is case-sensitive, so 'V3' takes the non-v3 path and overwrites the
  // community.
  EXPECT_EQ(getSnmpDeviceById(*store, a)->at("snmp_community"), "caps");
  // v3: the community stays, passwords encrypted, an empty one stays empty.
  updateAllDevicesSnmpSettings(*store, {.version = "v3", .community = "ignored", .port = 161, .pollInterval = 60,
                                        .v3 = {"u2", "SHA", "pw2", "AES", "", "authNoPriv"}});
  row = getSnmpDeviceById(*store, b).value();
  EXPECT_EQ(row["snmp_community"], "caps");
  EXPECT_EQ(row["v3_auth_password"], "pw2");
  EXPECT_EQ(value("SELECT v3_priv_password FROM snmp_devices WHERE id = ?", {b}), "");
  // Both devices now hold an encrypted auth password, including device a, whose earlier one was
  // replaced.
  EXPECT_EQ(value("SELECT COUNT(*) FROM snmp_devices WHERE v3_auth_password LIKE 'ENC:%'"), "2");

  exec("DELETE FROM snmp_devices");
  // With no device rows the call returns 0 rather than failing.
  EXPECT_EQ(updateAllDevicesSnmpSettings(*store, {.version = "v2c", .community = "c"}), 0);
}

TEST_F(StoreTest, DeviceRowsReadEveryCellByTheRules) {
  // Row 1 puts a value that needs a fallback in each cell: a NULL switch id, an enabled flag of 2,
  // a port that is not a number, a NULL interval, a trailing CR LF, the text NuLL, a secret
  // without the ENC: prefix and one that cannot be decrypted.
  exec("INSERT INTO snmp_devices (switch_id, ip, name, snmp_enabled, snmp_port, poll_interval, sys_descr, "
       "sys_location, snmp_community, v3_auth_password, v3_priv_password) VALUES "
       "(NULL, '10.0.0.1', 'b', 2, 'abc', NULL, 'descr\r\n', 'NuLL', 'ENC:abc', 'plain', 'ENC:***')");
  exec("INSERT INTO snmp_devices (ip, name) VALUES ('10.0.0.2', 'A'), ('10.0.0.3', 'a'), ('10.0.0.4', NULL)");
  const auto row = getSnmpDeviceById(*store, 1).value();
  std::vector<std::string> keys;
  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
  // The full row has 29 keys in a fixed order, from id to updated_at.
  EXPECT_EQ(keys.size(), 29u);
  EXPECT_EQ(keys.front(), "id");
  EXPECT_EQ(keys.back(), "updated_at");
  // A NULL switch_id reads as 0, an enabled flag of 2 reads as false, the non-numeric port falls
  // back to 161 and the NULL interval to 300.
  EXPECT_EQ(row["switch_id"], 0);
  EXPECT_EQ(row["snmp_enabled"], false);
  EXPECT_EQ(row["snmp_port"], 161);
  EXPECT_EQ(row["poll_interval"], 300);
  // Columns never written read as -1 for numbers and as empty for text, and the mixed-case text
  // NuLL also counts as empty.
  EXPECT_EQ(row["cpu_usage"], -1);
  EXPECT_EQ(row["sys_descr"], "descr");
  EXPECT_EQ(row["sys_location"], "");
  EXPECT_EQ(row["last_poll"], "");
  // A secret without the ENC: prefix is returned as stored.
  EXPECT_EQ(row["v3_auth_password"], "plain");
  EXPECT_EQ(row["v3_priv_password"], "");  // damaged stored secret

  // The list sorts by name with NULL first and upper case before lower. It reads the same NULL
  // interval as 60, not the 300 of the single-row reads.
  const auto all = getAllSnmpDevices(*store);
  std::vector<std::string> names;
  for (const auto& r : all) names.push_back(r["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"", "A", "a", "b"}));
  EXPECT_EQ(all.back()["poll_interval"], 60);

  // The read by address returns a shorter 21-key row without the v3 fields. The address must match
  // exactly, so a trailing blank finds nothing.
  const auto shortRow = getSnmpDeviceByIp(*store, "10.0.0.1").value();
  EXPECT_EQ(shortRow.size(), 21u);
  EXPECT_FALSE(shortRow.contains("v3_user"));
  EXPECT_EQ(shortRow["poll_interval"], 300);
  EXPECT_EQ(shortRow["snmp_community"], "********");  // never a secret in the short row
  EXPECT_FALSE(getSnmpDeviceByIp(*store, "10.0.0.1 ").has_value());
  EXPECT_FALSE(getSnmpDeviceById(*store, 99).has_value());
}

TEST_F(StoreTest, RemovalByInventoryIdLeavesADeviceOnTheSameAddressAlone) {
  withTrapTables();
  const auto gone = addDevice("red", "10.0.0.1", 1);
  const auto kept = addDevice("blue", "10.0.0.1", 2);
  const auto alone = addDevice("solo", "10.0.0.5", 3);
  // Each device gets one row in every dependent table, plus an alert history row tied to its own
  // alert.
  for (auto id : {gone, kept, alone}) {
    for (const char* sql :
         {"INSERT INTO snmp_poll_oids (device_id, oid) VALUES (?, '1.3')",
          "INSERT INTO snmp_data (device_id, oid) VALUES (?, 'cpu_usage')",
          "INSERT INTO snmp_interfaces (device_id, if_index) VALUES (?, 1)",
          "INSERT INTO snmp_interface_traffic (device_id, if_index) VALUES (?, 1)",
          "INSERT INTO snmp_mac_table (device_id, mac_address) VALUES (?, 'AA')",
          "INSERT INTO snmp_inventory (device_id) VALUES (?)",
          "INSERT INTO snmp_device_capabilities (device_id) VALUES (?)",
          "INSERT INTO snmp_discovery_log (device_id, metric_type, oid_tried) VALUES (?, 'cpu', '1')",
          "INSERT INTO snmp_alerts (device_id, name, condition) VALUES (?, 'n', 'threshold')",
          "INSERT INTO snmp_trap_history (source_ip, device_id) VALUES ('x', ?)"})
      exec(sql, {id});
    exec("INSERT INTO snmp_alert_history (alert_id, device_id) SELECT id, device_id FROM snmp_alerts "
         "WHERE device_id = ?", {id});
  }
  // These trap rows carry device_id -1, so they are tied to a device only by source address.
  exec("INSERT INTO snmp_trap_history (source_ip, device_id) VALUES ('10.0.0.1', -1), ('10.0.0.5', -1)");

  // deleteSnmpDevice takes the inventory switch id, not the snmp_devices id.
  EXPECT_TRUE(deleteSnmpDevice(*store, 1));
  EXPECT_TRUE(console.has("[SNMP DB] 🗑️  Starting comprehensive SNMP cleanup for device 'red' (IP: 10.0.0.1)"));
  for (const char* table :
       {"snmp_poll_oids", "snmp_data", "snmp_interfaces", "snmp_interface_traffic", "snmp_mac_table", "snmp_inventory",
        "snmp_device_capabilities", "snmp_discovery_log", "snmp_alerts", "snmp_alert_history", "snmp_trap_history"}) {
    // Every dependent table loses exactly the removed device's row and keeps the other device's
    // row.
    EXPECT_EQ(count(table, "device_id = " + std::to_string(gone)), 0) << table;
    EXPECT_EQ(count(table, "device_id = " + std::to_string(kept)), 1) << table;
  }
  EXPECT_EQ(count("snmp_devices"), 2);
  // Traps from the shared address stay: blue still has it.
  EXPECT_EQ(count("snmp_trap_history", "source_ip = '10.0.0.1'"), 1);
  // A device alone on its address takes that address's traps with it.
  EXPECT_TRUE(deleteSnmpDevice(*store, 3));
  EXPECT_EQ(count("snmp_trap_history", "source_ip = '10.0.0.5'"), 0);

  console.lines.clear();
  // A switch id with no device row returns false and logs a warning rather than an error.
  EXPECT_FALSE(deleteSnmpDevice(*store, 1));
  EXPECT_TRUE(console.has("[SNMP DB] ⚠️  Device with switch ID 1 not found in SNMP database (might not have been synced)"));
}

TEST_F(StoreTest, RemovalGoesOnWhenTheTrapTableDoesNotExistYet) {
  addDevice("r", "10.0.0.1", 4);
  // A missing trap table only produces a warning. The device row is still removed and the call
  // returns true.
  EXPECT_TRUE(deleteSnmpDevice(*store, 4));
  EXPECT_TRUE(console.has("[SNMP DB] ⚠️  Error deleting trap history: no such table: snmp_trap_history"));
  EXPECT_EQ(count("snmp_devices"), 0);
}
