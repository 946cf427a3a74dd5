/*
 * Tests how map_devices is filled from the inventory and read back. syncAllDevices and
 * syncMapDevice copy switch rows from switches.db into map_devices, merged with status, vendor and
 * description facts from the SNMP store, and the getters return rows as JSON objects with defaults
 * filled in. The Inventory helper builds both databases in the test directory, and each test
 * checks the console log as well as the resulting rows. Rows are matched on switch_id, so map ids,
 * positions and layers survive a rename, and removing a switch from the inventory leaves its map
 * row in place.
 */
#include <gtest/gtest.h>

#include <thread>

#include "netmap/map_devices.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::Inventory;
using netmap_test::NetMapTest;

namespace {
// Collects keys in the object's own iteration order, which the tests compare as the field order of
// returned rows.
std::vector<std::string> keys(const util::Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}
}  // namespace

TEST_F(NetMapTest, SyncCopiesTheInventoryWithTheSnmpStoresView) {
  Inventory inv(dir.path);
  inv.withSnmp();
  inv.add(1, "core", "10.0.0.1");
  inv.add(2, "O'Brien-sw", "10.0.0.2", "hp_procurve");
  inv.add(3, "quiet", "10.0.0.3");
  inv.addSnmp("10.0.0.1", "offline", "Juniper", nullptr);  // an earlier row for the same address loses
  inv.addSnmp("10.0.0.1", "online", "Cisco", nullptr);
  inv.addSnmp("10.0.0.2", "offline", "unknown", "ProCurve J9145A");
  inv.addSnmp("", "online", "ghost", "no address");
  // A hand-made node on an inventory address gets the SNMP facts too, nothing else.
  const auto manual = addMapDevice("manual", "10.0.0.1", -5, "router", "offline");
  // The device without SNMP data keeps its SNMP columns.
  exec("INSERT INTO map_devices (switch_id, ip, name, snmp_status, sys_descr, pos_x, layer) "
       "VALUES (3, 'old', 'old', 'online', 'kept', 12.5, 1)");

  syncAllDevices(*store, inv.switchesPath);
  EXPECT_TRUE(console.has("[NetMap DB] syncAllDevices: Starting sync from " + inv.switchesPath));
  EXPECT_TRUE(console.has("[NetMap DB] Loaded SNMP data for 2 devices"));
  EXPECT_TRUE(console.has("[NetMap DB] Syncing device: id=2 ip=10.0.0.2 name=O'Brien-sw type=hp_procurve"));
  // Only the three inventory switches are counted; the hand-made node is not.
  EXPECT_EQ(console.lines.back(), "[NetMap DB] Synced 3 devices from switches.db");

  const auto core = getMapDeviceById(*store, std::stoll(value("SELECT id FROM map_devices WHERE switch_id = 1")));
  ASSERT_TRUE(core);
  EXPECT_EQ((*core)["device_type"], "cisco_ios");  // copied, not classified
  EXPECT_EQ((*core)["vendor"], "Cisco");
  EXPECT_EQ((*core)["status"], "online");
  EXPECT_EQ((*core)["snmp_status"], "online");
  // A null SNMP description is stored as empty text, and layer falls back to 3.
  EXPECT_EQ((*core)["sys_descr"], "");
  EXPECT_EQ((*core)["uptime"], "");
  EXPECT_EQ((*core)["layer"], 3);

  const auto hp = getMapDeviceByIp(*store, "10.0.0.2").value();
  EXPECT_EQ(hp["name"], "O'Brien-sw");
  EXPECT_EQ(hp["vendor"], "unknown");  // "unknown" is a vendor text, so the SNMP facts are written
  EXPECT_EQ(hp["sys_descr"], "ProCurve J9145A");
  // The map status follows the SNMP status of the address.
  EXPECT_EQ(hp["status"], "offline");

  const auto quiet = getMapDeviceByIp(*store, "10.0.0.3").value();
  // The pre-existing row with switch_id 3 was updated in place: it took the inventory address and
  // name, kept its position, layer and SNMP columns, and got status "unknown" with an empty
  // vendor.
  EXPECT_EQ(quiet["status"], "unknown");
  EXPECT_EQ(quiet["vendor"], "");
  EXPECT_EQ(quiet["snmp_status"], "online");
  EXPECT_EQ(quiet["sys_descr"], "kept");
  EXPECT_EQ(quiet["pos_x"], 12.5);
  EXPECT_EQ(quiet["layer"], 1);

  const auto node = getMapDeviceById(*store, manual).value();
  // The hand-made node keeps its own switch_id and name and takes only the status and vendor known
  // for its address.
  EXPECT_EQ(node["switch_id"], -5);
  EXPECT_EQ(node["name"], "manual");
  EXPECT_EQ(node["status"], "online");
  EXPECT_EQ(node["vendor"], "Cisco");
}

TEST_F(NetMapTest, ARenameKeepsTheMapDeviceAndADeletedDeviceStays) {
  Inventory inv(dir.path);
  inv.withSnmp();
  inv.add(1, "a", "10.0.0.1");
  inv.add(2, "b", "10.0.0.2");
  syncAllDevices(*store, inv.switchesPath);
  const std::string idOfA = value("SELECT id FROM map_devices WHERE switch_id = 1");
  exec("UPDATE map_devices SET pos_x = 123.5, pos_y = -40.25, layer = 2, status = 'online' WHERE switch_id = 2");
  inv.switches.exec("UPDATE switches SET name = 'a-renamed' WHERE id = 1; DELETE FROM switches WHERE id = 2");
  syncAllDevices(*store, inv.switchesPath);
  // The same map id now carries the new name.
  EXPECT_EQ(value("SELECT id || '|' || name FROM map_devices WHERE switch_id = 1"), idOfA + "|a-renamed");
  // The switch removed from the inventory keeps its map row with position, layer and status
  // unchanged.
  EXPECT_EQ(value("SELECT pos_x || '|' || pos_y || '|' || layer || '|' || status FROM map_devices WHERE switch_id = 2"),
            "123.5|-40.25|2|online");
}

TEST_F(NetMapTest, SyncWithoutSnmpDataOrWithoutAnInventory) {
  Inventory inv(dir.path);
  syncAllDevices(*store, inv.switchesPath);
  // Without an SNMP file, the read error is logged and the sync still runs.
  EXPECT_EQ(console.lines.back(), "[NetMap DB] Synced 0 devices from switches.db");
  EXPECT_TRUE(console.has("[NetMap DB] Could not read SNMP data: "));
  EXPECT_EQ(count("map_devices"), 0);
  // Reading never makes a file that was not there.
  EXPECT_FALSE(std::filesystem::exists(inv.snmpPath));

  // A path that does not name switches.db reads "SNMP data" from the same file: no table.
  const auto other = (dir.path / "inventory.db").string();
  // Under a different file name, the SNMP data is read from this same file, which has no
  // snmp_devices table. The SNMP read fails, but the inventory rows are still synced.
  std::filesystem::copy_file(inv.switchesPath, other);
  {
    auto db = util::Database::open(other);
    db.exec("INSERT INTO switches (id, ip, name) VALUES (7, '10.0.0.7', 'x')");
  }
  console.lines.clear();
  syncAllDevices(*store, other);
  EXPECT_TRUE(console.has("[NetMap DB] Could not read SNMP data: no such table: snmp_devices"));
  // With no SNMP facts, status is "unknown" and vendor is empty, and the device type is filled
  // although the insert gave none.
  EXPECT_EQ(value("SELECT status || '|' || vendor || '|' || device_type FROM map_devices WHERE switch_id = 7"),
            "unknown||cisco_ios");

  console.lines.clear();
  // With a missing directory, an error is logged, no summary is printed, and the directory is not
  // created.
  syncAllDevices(*store, (dir.path / "missing" / "switches.db").string());
  EXPECT_TRUE(console.has("[NetMap DB] ERROR syncing all devices: "));
  EXPECT_FALSE(console.has("Synced "));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

TEST_F(NetMapTest, OneDeviceIsSyncedWhenTheInventoryChangesIt) {
  Inventory inv(dir.path);
  inv.withSnmp();
  inv.add(4, "edge", "10.0.0.4", "mikrotik_routeros");
  inv.addSnmp("10.0.0.4", "online", "MikroTik", "RouterOS RB4011");
  // A known switch id returns true and writes one row.
  EXPECT_TRUE(syncMapDevice(*store, inv.switchesPath, 4));
  const auto edge = getMapDeviceByIp(*store, "10.0.0.4").value();
  EXPECT_EQ(edge["switch_id"], 4);
  EXPECT_EQ(edge["vendor"], "MikroTik");
  EXPECT_EQ(edge["sys_descr"], "RouterOS RB4011");
  EXPECT_FALSE(console.has("Synced "));  // no bulk summary for one device
  // An unknown id returns false and adds nothing.
  EXPECT_FALSE(syncMapDevice(*store, inv.switchesPath, 99));
  EXPECT_EQ(count("map_devices"), 1);
}

TEST_F(NetMapTest, MapDevicesListAndLookUpWithTheirDefaults) {
  EXPECT_TRUE(getAllMapDevices(*store).empty());
  EXPECT_EQ(console.lines.back(), "[NetMap DB] getAllMapDevices: Found 0 devices in map_devices table");

  // NULL columns and a text pos_x exercise the getters' defaults.
  exec("INSERT INTO map_devices (switch_id, ip, name, device_type, layer, pos_x) VALUES (NULL, '10.0.0.9', 'zeta', "
       "NULL, NULL, '7')");
  exec("INSERT INTO map_devices (switch_id, ip, name) VALUES (-1, '0.0.0.0', 'Internet (Primary)')");
  exec("INSERT INTO map_devices (switch_id, ip, name) VALUES (5, '10.0.0.5', NULL)");
  exec("INSERT INTO map_devices (switch_id, ip, name) VALUES (6, '10.0.0.5', 'Alpha')");
  const auto all = getAllMapDevices(*store);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["name"], "");  // NULL names first, then byte order
  EXPECT_EQ(all[1]["name"], "Alpha");
  EXPECT_EQ(all[2]["name"], "Internet (Primary)");
  EXPECT_EQ(all[3]["name"], "zeta");
  EXPECT_EQ(keys(all[3]), (std::vector<std::string>{"id", "switch_id", "ip", "name", "device_type", "vendor",
                                                     "status", "pos_x", "pos_y", "snmp_status", "uptime",
                                                     "sys_descr", "layer", "last_updated"}));
  // The NULL switch_id reads as 0, the NULL layer as 3 and the NULL device_type as "". The text
  // '7' comes back as the float 7.0, the missing vendor as "unknown", and last_updated is filled
  // although the insert set none.
  EXPECT_EQ(all[3]["switch_id"], 0);
  EXPECT_EQ(all[3]["layer"], 3);
  EXPECT_EQ(all[3]["device_type"], "");
  EXPECT_TRUE(all[3]["pos_x"].is_number_float());
  EXPECT_EQ(all[3]["pos_x"], 7.0);
  EXPECT_EQ(all[3]["vendor"], "unknown");
  EXPECT_FALSE(all[3]["last_updated"].get<std::string>().empty());
  EXPECT_EQ(console.lines.back(), "[NetMap DB] getAllMapDevices: Found 4 devices in map_devices table");

  // By address: exact text only, no "last_updated"; two on one address give one.
  const auto byIp = getMapDeviceByIp(*store, "10.0.0.5");
  ASSERT_TRUE(byIp);
  // Lookup by address returns objects ending at "layer", while lookup by id also includes
  // "last_updated".
  EXPECT_EQ(keys(*byIp).back(), "layer");
  EXPECT_FALSE(getMapDeviceByIp(*store, "10.0.0.5 "));
  EXPECT_FALSE(getMapDeviceByIp(*store, "010.0.0.5"));
  // By id: the Internet node like any other row; an unknown id is absent.
  const auto internet = getMapDeviceById(*store, all[2]["id"].get<std::int64_t>());
  ASSERT_TRUE(internet);
  EXPECT_EQ((*internet)["switch_id"], -1);
  EXPECT_EQ(keys(*internet).back(), "last_updated");
  EXPECT_FALSE(getMapDeviceById(*store, 999));

  exec("DROP TABLE map_devices");
  // Once the table is gone, both the list and the lookup throw DbError.
  EXPECT_THROW(getAllMapDevices(*store), util::DbError);
  EXPECT_THROW(getMapDeviceById(*store, 1), util::DbError);
  // An error leaves the lock: another thread can take it.
  std::thread([&] {
    EXPECT_TRUE(store->lock.try_lock());
    store->lock.unlock();
  }).join();
}
