/*
 * Covers the discovered-devices store: upserting a device by exact address with field-by-field
 * merging, reading and deleting records, and the work lists that pick devices still needing a MAC
 * or a vendor. It also covers resetting unknown vendors, the single-field setters and the ordered
 * list of devices to read ARP tables from. Each test uses the NetMapTest fixture's store and raw
 * SQL helpers to set up rows directly and read columns back. Dropping a table shows each
 * function's error result, and that a thrown error still releases the store's lock.
 */
#include <gtest/gtest.h>

#include "netmap/discovered_devices.hpp"
#include "netmap/enrichment_lists.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::NetMapTest;

using DiscoveredTest = NetMapTest;

// The first upsert inserts a row and returns its id. Later upserts for the same address merge into
// that row and return the same id.
TEST_F(DiscoveredTest, UpsertInsertsThenMergesFieldByField) {
  const auto id = upsertDiscoveredDevice(*store, "10.0.0.5", "", "", "", "", "lldp", 0, "");
  ASSERT_GT(id, 0);
  EXPECT_EQ(value("SELECT device_category || '|' || COALESCE(vendor, 'NULL') || '|' || "
                  "COALESCE(connected_to_device_id, 'NULL') FROM discovered_devices"),
            "||NULL")
      << "empty texts are stored as empty texts (not 'unknown', not NULL), a connected id of 0 as NULL";
  // Nulls, old timestamps and an inactive flag are written first, so the effects of the merge can
  // be seen.
  exec("UPDATE discovered_devices SET vendor = NULL, hostname = NULL, first_seen = '2020-01-01 00:00:00', "
       "last_seen = '2020-01-01 00:00:00', is_active = 0");

  // The merge fills the MAC, category, method, parent and port, reactivates the row and refreshes
  // last_seen but keeps first_seen. The empty hostname and vendor leave the NULLs in place.
  EXPECT_EQ(upsertDiscoveredDevice(*store, "10.0.0.5", "aa:bb", "", "printer", "", "ping", 7, "Gi1/0/1"), id);
  EXPECT_EQ(value("SELECT mac_address || '|' || COALESCE(hostname, 'NULL') || '|' || device_category || '|' || "
                  "COALESCE(vendor, 'NULL') || '|' || discovered_via || '|' || connected_to_device_id || '|' || "
                  "connected_to_port || '|' || is_active || '|' || first_seen || '|' || (last_seen > '2021') "
                  "FROM discovered_devices"),
            "aa:bb|NULL|printer|NULL|ping|7|Gi1/0/1|1|2020-01-01 00:00:00|1");

  // Empty texts and ids of 0 or less keep what is stored; the method is always replaced.
  EXPECT_EQ(upsertDiscoveredDevice(*store, "10.0.0.5", "", "", "", "", "", -4, ""), id);
  EXPECT_EQ(value("SELECT mac_address || '|' || device_category || '|' || discovered_via || '|' || "
                  "connected_to_device_id || '|' || connected_to_port FROM discovered_devices"),
            "aa:bb|printer||7|Gi1/0/1");
  // Addresses are compared exactly.
  EXPECT_NE(upsertDiscoveredDevice(*store, "10.0.0.5 ", "", "", "", "", "ping", -2, ""), id);
  EXPECT_EQ(value("SELECT connected_to_device_id FROM discovered_devices WHERE ip = '10.0.0.5 '"), "-2");
}

// getDiscoveredDeviceByIp returns an empty optional on a miss and otherwise a fixed set of keys,
// with missing values as "" or 0. Deleting by id reports whether a row went; deleting by address
// returns nothing.
TEST_F(DiscoveredTest, RecordByAddressAndRemovals) {
  EXPECT_FALSE(getDiscoveredDeviceByIp(*store, "10.0.0.9"));
  upsertDiscoveredDevice(*store, "10.0.0.9", "aa", "h", "phone", "", "arp", 0, "");
  const auto record = getDiscoveredDeviceByIp(*store, "10.0.0.9");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->dump(),
            R"({"id":1,"ip":"10.0.0.9","mac_address":"aa","hostname":"h","device_category":"phone","vendor":"",)"
            R"("discovered_via":"arp","connected_to_device_id":0,"connected_to_port":""})");

  // A deletion that finds no record is not a success.
  EXPECT_FALSE(deleteDiscoveredDevice(*store, 99));
  EXPECT_TRUE(deleteDiscoveredDevice(*store, 1));
  EXPECT_FALSE(deleteDiscoveredDevice(*store, 1));
  upsertDiscoveredDevice(*store, "10.0.0.10", "", "", "", "", "arp", 0, "");
  deleteDiscoveredDeviceByIp(*store, "10.0.0.11");
  EXPECT_EQ(count("discovered_devices"), 1);
  deleteDiscoveredDeviceByIp(*store, "10.0.0.10");
  EXPECT_EQ(count("discovered_devices"), 0);

  // After the table is dropped, the read throws DbError while the upsert returns -1 and the delete
  // returns false.
  exec("DROP TABLE discovered_devices");
  EXPECT_THROW(getDiscoveredDeviceByIp(*store, "10.0.0.9"), util::DbError);
  EXPECT_EQ(upsertDiscoveredDevice(*store, "10.0.0.9", "", "", "", "", "ping", 0, ""), -1);
  EXPECT_FALSE(deleteDiscoveredDevice(*store, 1));
  // try_lock succeeds only if no call above left the store's lock held; it is released again for
  // the fixture.
  EXPECT_TRUE(store->lock.try_lock()) << "errors leave the lock";
  store->lock.unlock();
}

// The seeded rows cover each condition: NULL, empty and present MACs, both spellings of "Unknown",
// an empty vendor, inactive rows and an address starting with "MAC:".
TEST_F(DiscoveredTest, WorkListsAndUpdates) {
  const auto core = addMapDevice("core", "10.0.0.1", 5);
  const auto gone = addMapDevice("gone", "10.0.0.2", 6);
  exec("INSERT INTO discovered_devices (ip, mac_address, vendor, is_active, connected_to_device_id) VALUES "
       "('10.0.0.5', NULL, NULL, 1, ?), ('10.0.0.6', '', 'Unknown', 1, ?), ('MAC:aa:bb', NULL, NULL, 1, NULL), "
       "('10.0.0.7', NULL, NULL, 0, NULL), ('10.0.0.8', 'aa:01', 'Unknown', 1, NULL), "
       "('10.0.0.9', 'aa:02', 'unknown', 1, NULL), ('10.0.0.10', 'aa:03', 'Unknown', 0, NULL), "
       "('10.0.0.11', 'aa:04', '', 1, NULL), ('10.0.0.12', 'aa:05', 'Dell', 1, NULL)",
       {core, gone});
  // Deleting the parent afterwards leaves a row that points at a map device that no longer exists.
  exec("DELETE FROM map_devices WHERE id = ?", {gone});

  // Needing a MAC means active, with an empty or NULL MAC and a real address; the "MAC:" row and
  // the inactive row are left out. The parent's address is joined in, or "" when the parent is
  // gone.
  const auto needMac = getDevicesNeedingMac(*store);
  ASSERT_EQ(needMac.size(), 2u);
  EXPECT_EQ(needMac[0].dump(),
            R"({"id":1,"ip":"10.0.0.5","hostname":"","connected_to_device_id":1,"connected_to_port":"",)"
            R"("network_device_ip":"10.0.0.1"})");
  EXPECT_EQ(needMac[1]["connected_to_device_id"], gone);
  EXPECT_EQ(needMac[1]["network_device_ip"], "");

  std::vector<std::string> needVendor;
  // Needing a vendor means active, with a MAC, and a vendor that is empty or exactly "Unknown".
  // Lower-case "unknown", inactive rows and real names are left out.
  for (const auto& row : getDevicesNeedingVendor(*store)) needVendor.push_back(row["ip"]);
  EXPECT_EQ(needVendor, (std::vector<std::string>{"10.0.0.8", "10.0.0.11"}));
  // Both spellings of "Unknown" with a MAC, active or not; the one without a MAC stays.
  EXPECT_EQ(resetUnknownVendors(*store), 3);
  EXPECT_EQ(value("SELECT vendor FROM discovered_devices WHERE ip = '10.0.0.6'"), "Unknown");
  // After the reset the lower-case row qualifies too, so three rows need a vendor; the inactive
  // reset row still does not.
  EXPECT_EQ(getDevicesNeedingVendor(*store).size(), 3u);
  EXPECT_EQ(resetUnknownVendors(*store), 0);

  // Each setter returns true only if a row with that id was updated.
  EXPECT_TRUE(setDiscoveredMac(*store, 1, "00:11:22:33:44:55"));
  EXPECT_TRUE(setDiscoveredVendor(*store, 1, "Acme"));
  EXPECT_FALSE(setDiscoveredMac(*store, 999, "00:11:22:33:44:55"));
  EXPECT_FALSE(setDiscoveredVendor(*store, 999, "Acme"));
  EXPECT_EQ(value("SELECT mac_address || vendor FROM discovered_devices WHERE id = 1"), "00:11:22:33:44:55Acme");
}

// getArpSourceDevices lists the devices named by the topology roles in a fixed order: internet,
// secondary internet, then core. A device holding two roles appears twice.
TEST_F(DiscoveredTest, ArpSourcesFollowTheRoleOrder) {
  EXPECT_TRUE(getArpSourceDevices(*store).empty()) << "roles unset";
  const auto a = addMapDevice("a", "10.0.0.1", 1, "router");
  const auto b = addMapDevice("b", "10.0.0.2", 2);
  const auto names = [&] {
    std::string out;
    for (const auto& row : getArpSourceDevices(*store)) out += row["name"].get<std::string>();
    return out;
  };
  exec("UPDATE topology_config SET internet_device_id = ?, core_switch_id = ?", {a, a});
  EXPECT_EQ(names(), "aa");
  // Backup core 999 names no device, so that role contributes nothing and the order gives "aba".
  exec("UPDATE topology_config SET secondary_internet_device_id = ?, backup_core_id = 999", {b});
  EXPECT_EQ(names(), "aba") << "a deleted device's role is skipped";
  const auto first = getArpSourceDevices(*store)[0];
  EXPECT_EQ(first.dump(), R"({"id":1,"ip":"10.0.0.1","name":"a","device_type":"router"})");
  // With no topology_config row there are no roles, so the list is empty.
  exec("DELETE FROM topology_config");
  EXPECT_TRUE(getArpSourceDevices(*store).empty());
}
