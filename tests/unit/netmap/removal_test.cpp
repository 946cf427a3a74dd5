/*
 * Checks removal of a device and everything tied to it from the topology store, by inventory
 * switch id or by IP, and the facade functions that wrap a process-wide store. The fixture plants
 * one device with links in both directions, neighbor reports, extra IPs, pending links, a
 * discovered device and a config role, plus a link between two others that must survive. Tests
 * cover each path's console lines, one device per IP removal, rollback when a step fails, and the
 * facade's neutral answers when no store is set or the default file cannot be opened.
 */
#include <gtest/gtest.h>

#include "netmap/device_removal.hpp"
#include "netmap/netmap_facade.hpp"
#include "netmap/topology_config.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::NetMapTest;

namespace {
class RemovalTest : public NetMapTest {
 protected:
  // A device with links both ways, reports, addresses, pending links and a discovered
  // device and role that name it; plus a link between two others that must stay.
  void SetUp() override {
    NetMapTest::SetUp();
    // The removal tests find this device by switch id 7 or by address 10.0.0.1.
    dev = addMapDevice("core", "10.0.0.1", 7);
    a = addMapDevice("a", "10.0.0.2", 8);
    b = addMapDevice("b", "10.0.0.3", 9);
    // The parameters make the rows dev→a, b→dev and a→b.
    exec("INSERT INTO device_connections (source_device_id, target_device_id, source_interface) VALUES "
         "(?, ?, 'Gi1'), (?, ?, 'Gi2'), (?, ?, 'Gi3')",
         {dev, a, b, dev, a, b});
    // Each of dev and a gets one row in each per-device table, so one row per table must remain
    // after dev goes.
    exec("INSERT INTO lldp_neighbors (device_id, local_interface) VALUES (?, 'Gi1'), (?, 'Gi1')", {dev, a});
    exec("INSERT INTO device_ips (device_id, ip_address) VALUES (?, '10.9.0.1'), (?, '10.9.0.2')", {dev, a});
    exec("INSERT INTO pending_connections (source_device_id, target_device_name) VALUES (?, 'far'), (?, 'far')",
         {dev, a});
    exec("INSERT INTO discovered_devices (ip, connected_to_device_id) VALUES ('10.5.5.5', ?)", {dev});
    // The second argument makes dev the core switch.
    saveTopologyConfig(*store, 0, dev, 0, 0);
    // Clearing the console leaves only the lines written by the removal under test.
    console.lines.clear();
  }
  void expectOnlyOthersLeft() {
    // a and b remain.
    EXPECT_EQ(count("map_devices"), 2);
    EXPECT_EQ(count("device_connections"), 1);  // a -> b stays
    EXPECT_EQ(count("device_connections", "source_device_id = " + std::to_string(dev) +
                                              " OR target_device_id = " + std::to_string(dev)),
              0);
    EXPECT_EQ(count("lldp_neighbors"), 1);
    EXPECT_EQ(count("device_ips"), 1);
    EXPECT_EQ(count("pending_connections"), 1);
    // Rows that only name the device keep its id.
    EXPECT_EQ(value("SELECT connected_to_device_id FROM discovered_devices"), std::to_string(dev));
    // The config still names the removed device's id as core switch.
    EXPECT_EQ(getTopologyConfig(*store)["core_switch_id"], dev);
  }
  std::int64_t dev = 0, a = 0, b = 0;
};
}  // namespace

TEST_F(RemovalTest, ByInventoryIdEverythingHangingOffTheDeviceGoes) {
  // Switch id 7 is resolved to dev's map id, then connections, neighbors, IPs, pending links and
  // the device row are deleted in that order, each with its own line.
  removeDeviceFromTopology(*store, 7);
  expectOnlyOthersLeft();
  EXPECT_EQ(console.lines, (std::vector<std::string>{
                               "[NetMap DB] Deleting device from topology: switch_id=7, map_device_id=" +
                                   std::to_string(dev),
                               "[NetMap DB] ✅ Deleted connections for device",
                               "[NetMap DB] ✅ Deleted LLDP/CDP neighbors for device",
                               "[NetMap DB] ✅ Deleted device IPs",
                               "[NetMap DB] ✅ Deleted pending connections",
                               "[NetMap DB] ✅ Deleted device from map_devices",
                               "[NetMap DB] ✨ Device completely removed from network topology",
                           }));
  // Then by the same address, as the device-deletion route does: nothing is left.
  console.lines.clear();
  // After the removal, neither the address nor the switch id finds a device, and each path prints
  // its own not-found line.
  EXPECT_FALSE(removeDeviceFromTopologyByIp(*store, "10.0.0.1"));
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[NetMap DB] Device not found in topology by IP: 10.0.0.1"}));
  console.lines.clear();
  removeDeviceFromTopology(*store, 7);
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[NetMap DB] Device not found in topology: switch_id=7"}));
}

TEST_F(RemovalTest, ByAddressOneDeviceAtATime) {
  // twin shares dev's address and has no switch id or dependent rows.
  const auto twin = addMapDevice("twin", "10.0.0.1", nullptr);
  EXPECT_TRUE(removeDeviceFromTopologyByIp(*store, "10.0.0.1"));
  EXPECT_EQ(console.lines.back(), "[NetMap DB] ✨ Device removed from topology: 10.0.0.1");
  // The by-address path prints two lines in all, ending with the summary line, instead of the six
  // step lines of the switch-id path.
  EXPECT_EQ(console.lines.size(), 2u);  // no line per step
  EXPECT_EQ(count("map_devices", "ip = '10.0.0.1'"), 1);
  EXPECT_TRUE(removeDeviceFromTopologyByIp(*store, "10.0.0.1"));
  EXPECT_FALSE(removeDeviceFromTopologyByIp(*store, "10.0.0.1"));
  EXPECT_EQ(count("map_devices", "id IN (" + std::to_string(dev) + "," + std::to_string(twin) + ")"), 0);
  expectOnlyOthersLeft();
}

// A statement that fails part-way rolls the earlier deletions back: the device stays whole.
TEST_F(RemovalTest, AFailingStepLeavesTheDeviceWhole) {
  // With pending_connections gone, the fourth deletion fails after connections, neighbors and IPs
  // were already deleted. The counts below show those deletions undone, and none of the step lines
  // is printed.
  exec("DROP TABLE pending_connections");
  removeDeviceFromTopology(*store, 7);
  EXPECT_TRUE(console.has("[NetMap DB] Error deleting device from topology: no such table: pending_connections"));
  EXPECT_FALSE(console.has("✅"));
  EXPECT_EQ(count("map_devices"), 3);
  EXPECT_EQ(count("device_connections"), 3);
  EXPECT_EQ(count("lldp_neighbors"), 2);
  EXPECT_EQ(count("device_ips"), 2);

  // The by-address path fails at the same step, returns false and leaves the links in place.
  EXPECT_FALSE(removeDeviceFromTopologyByIp(*store, "10.0.0.1"));
  EXPECT_TRUE(console.has("[NetMap DB] Error deleting device by IP: no such table: pending_connections"));
  EXPECT_EQ(count("device_connections"), 3);
  // No transaction is left open: the store still writes.
  EXPECT_EQ(exec("UPDATE map_devices SET name = 'still' WHERE id = ?", {dev}), 1);
}

// Without an open store the facade answers its neutral values and removes nothing.
TEST_F(NetMapTest, TheFacadeWithoutAStore) {
  // Clearing the process-wide store makes every facade call below run without one.
  setGlobalNetMapDb(nullptr);
  // Without a store, the statistics JSON carries four zeroed keys.
  EXPECT_EQ(getMapStatisticsJson().dump(), R"({"total_devices":0,"online":0,"offline":0,"connections":0})");
  EXPECT_FALSE(getDiscoveryStatus());
  EXPECT_FALSE(setDevicePosition(1, 1, 1));
  startDiscoverySession("s");
  reportDiscoveryProgress("s", 1, "a", "b");
  finishDiscoverySession("s", true);
  syncNetMapDevices((dir.path / "switches.db").string());
  syncNetMapDevice(1);
  console.lines.clear();
  // Only the two removal calls report the missing store, one warning line each.
  removeFromNetMap(7);
  EXPECT_FALSE(removeFromNetMapByIp("10.0.0.1"));
  EXPECT_EQ(console.lines, (std::vector<std::string>{
                               "[NetMap] ⚠️  NetMap database not initialized, cannot remove device",
                               "[NetMap] ⚠️  NetMap database not initialized, cannot remove device by IP",
                           }));
  // None of these calls creates the default database file.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "Velmora" / "netmap.db"));
}

// initNetMap opens the default file; one that cannot be opened leaves no store.
TEST_F(NetMapTest, TheFacadeOpensTheDefaultFileOrReportsFalse) {
  setGlobalNetMapDb(nullptr);
  // A directory at the file's path makes the open fail.
  std::filesystem::create_directories(dir.path / "Velmora" / "netmap.db");  // a folder where the file goes
  EXPECT_FALSE(initNetMap());
  // A failed init leaves the global store unset.
  EXPECT_FALSE(globalNetMapDb());
  std::filesystem::remove(dir.path / "Velmora" / "netmap.db");
  ASSERT_TRUE(initNetMap());
  const auto opened = globalNetMapDb();
  // The default file is netmap.db in the application folder under PROGRAMDATA.
  EXPECT_EQ(opened->path, (dir.path / "Velmora" / "netmap.db").string());
  startDiscoverySession("s");
  EXPECT_EQ(getDiscoveryStatus().value()["session_id"], "s");
  // With a store, the statistics JSON has nine keys instead of four.
  EXPECT_EQ(getMapStatisticsJson().size(), 9u);
  EXPECT_FALSE(removeFromNetMapByIp("10.0.0.1"));
  // The global store is cleared so it does not reach other tests.
  setGlobalNetMapDb(nullptr);
}
