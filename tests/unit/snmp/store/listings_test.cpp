/*
 * Tests the listing reads and the functions that write them: the inventory record of each device
 * and the list of all devices with it, the choice of devices due for an inventory poll, the MAC
 * table joined with the network map's discovered devices, and the discovery capabilities record as
 * it moves through its states. The MAC join reads a separate netmap.db made in the fixture's
 * directory. The due list depends on how old each inventory record is.
 */
#include <gtest/gtest.h>

#include "snmp/store/capabilities.hpp"
#include "snmp/store/inventory.hpp"
#include "snmp/store/listings.hpp"
#include "store_fixture.hpp"
#include "util/json.hpp"

using namespace snmp::store;
using store_test::StoreTest;

TEST_F(StoreTest, InventoryKeepsWhatWasLearnedAndListsEveryDevice) {
  const auto id = addDevice("b", "10.0.0.1", 1);
  exec("INSERT INTO snmp_devices (ip, name, snmp_enabled) VALUES ('10.0.0.2', NULL, 0)");
  // A first upsert with no fields stores model as empty text but asset_tag as NULL.
  upsertInventory(*store, id, {});
  EXPECT_EQ(value("SELECT quote(model) || quote(asset_tag) FROM snmp_inventory"), "''NULL");
  // A later upsert overwrites a field only when given a non-empty value. The empty model keeps
  // C9300, while a serial of one blank replaces FOC1 and is trimmed to empty on read.
  upsertInventory(*store, id, {.model = "C9300", .serialNumber = "FOC1"});
  upsertInventory(*store, id, {.model = "", .serialNumber = " ", .chassisId = "00:11"});
  const auto inv = getDeviceInventory(*store, id).value();
  EXPECT_EQ(inv["model"], "C9300");
  EXPECT_EQ(inv["serial_number"], "");  // blanks replace, then read back trimmed
  EXPECT_EQ(inv["chassis_id"], "00:11");
  EXPECT_EQ(inv["device_ip"], "10.0.0.1");
  // The single record has 16 keys, including the device's address. Device 2 has no record, so
  // nothing comes back.
  EXPECT_EQ(inv.size(), 16u);
  EXPECT_FALSE(getDeviceInventory(*store, 2).has_value());

  // device_mac is taken from the record's chassis_id, and the fields of a device without a record
  // read as empty text or 0. Each row has 15 keys.
  const auto list = getInventoryList(*store);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["device_name"], "");  // NULL name first, SNMP off still listed
  EXPECT_EQ(list[0]["device_mac"], "");
  EXPECT_EQ(list[0]["switch_id"], 0);
  EXPECT_EQ(list[1]["device_mac"], "00:11");
  EXPECT_EQ(list[1].size(), 15u);
}

TEST_F(StoreTest, DevicesDueForInventory) {
  const auto fresh = addDevice("fresh", "10.0.0.1");
  const auto stale = addDevice("stale", "10.0.0.2");
  const auto never = addDevice("never", "10.0.0.3");
  const auto off = addDevice("off", "10.0.0.4");
  const auto none = addDevice("none", "10.0.0.5");
  const auto nullVersion = addDevice("nullver", "10.0.0.6");
  exec("UPDATE snmp_devices SET snmp_enabled = 0 WHERE id = ?", {off});
  exec("UPDATE snmp_devices SET snmp_version = 'none' WHERE id = ?", {none});
  exec("UPDATE snmp_devices SET snmp_version = NULL WHERE id = ?", {nullVersion});
  // The auth password is stored through core::encryptPassword, so the check below shows the due
  // list hands it back decrypted.
  exec("UPDATE snmp_devices SET v3_auth_password = ? WHERE id = ?", {core::encryptPassword("pw"), never});
  exec("INSERT INTO snmp_inventory (device_id, last_updated) VALUES (?, datetime('now', '-23 hours')), "
       "(?, datetime('now', '-25 hours'))", {fresh, stale});
  // Three of the six devices are due. fresh, updated 23 hours ago, is inside the 24-hour limit,
  // and stale, at 25 hours, is outside it.
  const auto due = getDevicesNeedingInventory(*store, 24);
  std::vector<std::string> names;
  for (const auto& d : due) names.push_back(d["name"]);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names.back(), "stale");  // devices without a record come first
  EXPECT_EQ(due[0]["last_inventory"], "");
  EXPECT_EQ(due[0]["snmp_enabled"], true);
  // Each due row has 15 keys, and a device without a record shows an empty last_inventory.
  EXPECT_EQ(due[0].size(), 15u);
  for (const auto& d : due) {
    if (d["name"] == "never") {
      EXPECT_EQ(d["v3_auth_password"], "pw");
    }
  }
  // The log line gives the count found and the age limit used.
  EXPECT_TRUE(console.has("[SNMP DB] Found 3 devices needing inventory poll (older than 24 hours)"));
}

TEST_F(StoreTest, MacTableOneRowPerAddressJoinedWithDiscoveredDevices) {
  const auto id = addDevice("sw", "10.0.0.1");
  EXPECT_TRUE(getMacTableWithDevices(*store, id).empty());
  saveMacTableEntry(*store, id, {.macAddress = "aa:bb:cc:00:00:01", .ifIndex = 5, .ifName = "Gi5", .vlan = 10});
  // MAC addresses are stored in upper case. This save, with its mixed letters, replaces the first
  // row's index, name and vlan instead of adding a second row.
  saveMacTableEntry(*store, id, {.macAddress = "AA:bb:CC:00:00:01", .ifIndex = 6, .ifName = "Gi6", .vlan = 20});
  saveMacTableEntry(*store, id, {.macAddress = "aa:bb:cc:00:00:02", .ifIndex = 5});
  // A row with NULL index and bridge port reads both as 0 and sorts first.
  exec("INSERT INTO snmp_mac_table (device_id, mac_address, if_index, bridge_port) VALUES (?, '00:00:00:00:00:00', "
       "NULL, NULL)", {id});
  EXPECT_EQ(count("snmp_mac_table", "mac_address = 'AA:BB:CC:00:00:01'"), 1);

  auto entries = getMacTableWithDevices(*store, id);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["if_index"], 0);  // NULL index first
  EXPECT_EQ(entries[0]["bridge_port"], 0);
  // Before netmap.db exists, the discovered fields are null.
  EXPECT_TRUE(entries[0]["discovered_device_id"].is_null());
  EXPECT_EQ(entries[2]["vlan"], 20);

  {  // The network map's discovered devices, two of them behind one address.
    // netmap.db is made in the fixture's directory, and the next call picks it up with no other
    // setup.
    auto netmap = util::Database::open((dir.path / "netmap.db").string());
    netmap.exec("CREATE TABLE discovered_devices (id INTEGER PRIMARY KEY, ip TEXT, mac_address TEXT, hostname TEXT, "
                "device_category TEXT, vendor TEXT)");
    netmap.exec("INSERT INTO discovered_devices VALUES (7, '10.0.0.50', 'aa:bb:cc:00:00:02', 'printer', 'printer', "
                "'HP'), (8, '10.0.0.51', 'AA:BB:CC:00:00:02', 'printer-2', 'printer', 'HP')");
  }
  // The MAC join ignores letter case and yields one row per match, so aa:bb:cc:00:00:02 now
  // appears twice, once for each discovered device. device_category comes back as device_type, and
  // a row with no match has empty text.
  entries = getMacTableWithDevices(*store, id);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1]["discovered_device_id"], 7);
  EXPECT_EQ(entries[1]["ip_address"], "10.0.0.50");
  EXPECT_EQ(entries[1]["device_type"], "printer");
  EXPECT_EQ(entries[2]["hostname"], "printer-2");
  EXPECT_EQ(entries[3]["hostname"], "");
  EXPECT_EQ(entries[3].size(), 12u);

  // clearMacTable removes this device's rows.
  clearMacTable(*store, id);
  EXPECT_EQ(count("snmp_mac_table"), 0);
}

TEST_F(StoreTest, CapabilitiesMoveThroughTheirStates) {
  const auto a = addDevice("a", "10.0.0.1");
  const auto b = addDevice("b", "10.0.0.2");
  const auto off = addDevice("off", "10.0.0.3");
  exec("UPDATE snmp_devices SET snmp_enabled = 0 WHERE id = ?", {off});
  EXPECT_FALSE(getDeviceCapabilities(*store, a).has_value());
  // A device with SNMP off is never due for discovery. a and b are due because neither has a
  // record yet.
  EXPECT_EQ(getDevicesNeedingDiscovery(*store), (std::vector<std::int64_t>{a, b}));

  // The first save creates the record with status pending, the if_mib method and no HC support.
  saveCpuOid(*store, a, "1.3.6.1.4.1.9.9.109.1.1.1.1.8.1", "direct");
  auto caps = getDeviceCapabilities(*store, a).value();
  EXPECT_EQ(caps.discoveryStatus, "pending");
  EXPECT_EQ(caps.interfaceMethod, "if_mib");
  EXPECT_FALSE(caps.interfaceHcSupported);

  clearDiscoveryLog(*store, a);
  setDiscoveryStatus(*store, a, "running", "");
  logDiscoveryProbe(*store, a, {"cpu", "1.3.6", true, "5", "", 12});
  // saveMemoryOids changes only the memory fields, and an empty OID reads back as empty.
  saveMemoryOids(*store, a, "1.1", "", "1.3", "bytes");
  saveInterfaceMethod(*store, a, "if_hc_mib", true);
  saveSupportedFeatures(*store, a, R"(["cpu","memory"])");
  setDiscoveryStatus(*store, a, "complete", "");
  caps = getDeviceCapabilities(*store, a).value();
  EXPECT_EQ(caps.cpuOid, "1.3.6.1.4.1.9.9.109.1.1.1.1.8.1");  // the memory save left it alone
  EXPECT_EQ(caps.memFreeOid, "");
  EXPECT_TRUE(caps.interfaceHcSupported);
  // Setting running and then complete stamps both a start time and a finish time.
  EXPECT_NE(caps.discoveryStarted, "");
  EXPECT_NE(caps.discoveryCompleted, "");
  EXPECT_EQ(caps.psuTableOid, "");
  EXPECT_EQ(count("snmp_discovery_log", "device_id = " + std::to_string(a)), 1);

  // Once b has a record it is due again only when its status is exactly 'failed'; 'Failed' does
  // not match.
  setDiscoveryStatus(*store, b, "Failed", "x");  // other letter case: not listed
  EXPECT_TRUE(getDevicesNeedingDiscovery(*store).empty());
  setDiscoveryStatus(*store, b, "failed", "timeout");
  EXPECT_EQ(getDevicesNeedingDiscovery(*store), (std::vector<std::int64_t>{b}));
  EXPECT_EQ(getDeviceCapabilities(*store, b)->discoveryError, "timeout");

  // The text ' null ' in an OID column counts as absent, so has_temp comes out false. Capability
  // rows whose device no longer exists are left out of the list.
  exec("UPDATE snmp_device_capabilities SET temp_table_oid = ' null ' WHERE device_id = ?", {a});
  exec("INSERT INTO snmp_device_capabilities (device_id) VALUES (4242)");  // device gone: not listed
  const auto all = getAllCapabilities(*store);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["has_cpu"], true);
  EXPECT_EQ(all[0]["has_memory"], true);
  EXPECT_EQ(all[0]["has_temp"], false);
  EXPECT_EQ(all[0]["supported_features"], R"(["cpu","memory"])");

  // Reset removes both the capabilities record and the discovery log, so device a has neither.
  resetDeviceCapabilities(*store, a);
  EXPECT_FALSE(getDeviceCapabilities(*store, a).has_value());
  EXPECT_EQ(count("snmp_discovery_log"), 0);
}
