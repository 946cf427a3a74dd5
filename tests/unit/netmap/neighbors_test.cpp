/*
 * Exercises how LLDP/CDP neighbor reports are stored and read back. storeNeighbor keeps every
 * report as an lldp_neighbors row, may file an end device in discovered_devices, and writes
 * classification lines to the discovery debug log; getDeviceNeighbors collapses repeats when
 * reading. Further tests cover purging reserved-VLAN reports, merging a report into an existing
 * end-device row, the per-device IP table and its address index, chassis-id mappings read from an
 * SNMP inventory file, and a debug log that cannot be opened. Each test starts from a fresh
 * NetMapTest store holding one map device, dev.
 */
#include <gtest/gtest.h>

#include "netmap/device_ips.hpp"
#include "netmap/neighbors.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::Inventory;
using netmap_test::NetMapTest;

namespace {
class NeighborTest : public NetMapTest {
 protected:
  // Closing the log must come after NetMapTest::SetUp has pointed PROGRAMDATA at the temporary
  // folder, so the next log write opens a file there.
  void SetUp() override {
    NetMapTest::SetUp();
    closeNetMapDebugLog();  // the log follows this test's data folder
    // dev gets switch id 1, and every report() is filed under it.
    dev = addMapDevice("access-1", "10.0.0.1", 1);
  }
  // Closes the log so that no open handle is carried into the next test's folder.
  void TearDown() override { closeNetMapDebugLog(); }
  // Reads the discovery_debug.log kept in the application folder under the test's PROGRAMDATA.
  std::string debugLog() { return test_support::readFile(dir.path / "Velmora" / "discovery_debug.log"); }
  void report(const std::string& local, const std::string& remoteId, const std::string& port, const std::string& name,
              const std::string& ip, const std::string& platform) {
    storeNeighbor(*store, dev, local, remoteId, port, name, ip, platform);
  }
  std::int64_t dev = 0;
};
}  // namespace

// The four reports for dev and the one for other all stay as rows, so the count is 5, although two
// of dev's reports are exact repeats.
TEST_F(NeighborTest, ReportsAreKeptRepeatsCollapsedAndClearedPerDevice) {
  report("Gi1/0/1", "core-1", "Gi1/0/24", "core-1.corp", "10.0.0.9", "Cisco IOS Software, C9300");
  report("Gi1/0/1", "core-1", "Gi1/0/24", "core-1.corp", "10.0.0.9", "Cisco IOS Software, C9300");
  report("Gi1/0/1", "core-1", "Gi1/0/23", "core-1.corp", "10.0.0.9", "Cisco IOS Software, C9300");
  report("Gi1/0/2", "core-2", "Gi1/0/24", "core-2.corp", "", "Cisco IOS Software, C9300");
  const auto other = addMapDevice("other", "10.0.0.2", 2);
  storeNeighbor(*store, other, "Gi9", "x", "", "", "", "Cisco IOS");
  EXPECT_EQ(count("lldp_neighbors"), 5);

  const auto rows = getDeviceNeighbors(*store, dev);
  // The three core-1 reports (two identical ones and one on port Gi1/0/23) fold into one row, and
  // the core-2 report gives the second.
  ASSERT_EQ(rows.size(), 2u);  // one per local interface, remote id and remote name
  const std::vector<std::string> keys = {"id", "local_interface", "remote_device_id", "remote_port_id",
                                         "remote_system_name", "remote_ip", "remote_platform", "discovered_at"};
  std::vector<std::string> got;
  // The keys are compared in order, so the JSON row keeps its columns in the listed sequence.
  for (const auto& [key, value] : rows[0].items()) got.push_back(key);
  EXPECT_EQ(got, keys);
  // Network gear only gives the report row.
  EXPECT_EQ(count("discovered_devices"), 0);
  // The debug line shows that the platform text alone classifies core-1 as network gear.
  EXPECT_NE(debugLog().find("] [STORE] Device classification: core-1 platform='Cisco IOS Software, C9300' "
                            "isNetworkDevice(platform/id)=true\n"),
            std::string::npos);

  // The debug listing joins the owner, also when the owner is gone.
  exec("INSERT INTO lldp_neighbors (device_id, local_interface) VALUES (999, 'Gi5')");
  // The six rows are dev's four, other's one and the ownerless row for device 999, which the test
  // expects last.
  const auto all = getAllStoredNeighbors(*store);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all.front()["device_name"], "access-1");
  EXPECT_EQ(all.front()["device_ip"], "10.0.0.1");
  EXPECT_EQ(all.back()["device_id"], 999);
  EXPECT_EQ(all.back()["device_name"], "");
  // A column missing from the planted row reads back as an empty string rather than null.
  EXPECT_EQ(all.back()["remote_ip"], "");

  console.lines.clear();
  // Only dev's four rows go, and the return value is the deleted row count.
  EXPECT_EQ(clearDeviceNeighbors(*store, dev), 4);
  EXPECT_EQ(console.lines, std::vector<std::string>{"[NetMap DB] Cleared 4 LLDP/CDP neighbors for device " +
                                                    std::to_string(dev)});
  // A second clear deletes nothing and prints nothing, so the console keeps its single line.
  EXPECT_EQ(clearDeviceNeighbors(*store, dev), 0);
  EXPECT_EQ(console.lines.size(), 1u);
  // Other's row and the ownerless row remain.
  EXPECT_EQ(count("lldp_neighbors"), 2);
}

// Reports a, b and c carry a reserved VLAN in their local interface or remote port, written as
// "VLAN" in any case followed by a space. They are purged, while "Vlan1002" without the space and
// "VLAN 1006" survive, which leaves d and e.
TEST_F(NeighborTest, ReservedVlanReportsArePurged) {
  report("VLAN 1003", "a", "Gi1", "", "", "");
  report("Gi1", "b", "port VLAN 1002 x", "", "", "");
  report("vlan 1004", "c", "Gi1", "", "", "");
  report("Vlan1002", "d", "Gi1", "", "", "");
  report("Gi2", "e", "VLAN 1006", "", "", "");
  purgeReservedVlanNeighbors(*store);
  EXPECT_EQ(value("SELECT group_concat(remote_device_id, ',') FROM (SELECT remote_device_id FROM lldp_neighbors "
                  "ORDER BY remote_device_id)"),
            "d,e");
}

TEST_F(NeighborTest, EndDevicesFromReports) {
  // A phone keeps its end-device status although its MAC is a network vendor's.
  report("Gi1/0/5", "SEP00000C123456", "Port 1", "SEP00000C123456", "10.1.0.5", "Cisco IP Phone 8841");
  // The MAC comes from the hex after the SEP prefix of the remote id, written in upper case with
  // colons. The category comes from the platform, the row's ip is the reported IP, and the row
  // records dev and the local port with is_active 1.
  EXPECT_EQ(value("SELECT ip || '|' || mac_address || '|' || hostname || '|' || device_category || '|' || vendor || "
                  "'|' || discovered_via || '|' || connected_to_device_id || '|' || connected_to_port || '|' || "
                  "is_active FROM discovered_devices"),
            "10.1.0.5|00:00:0C:12:34:56|SEP00000C123456|phone|Cisco|lldp|" + std::to_string(dev) + "|Gi1/0/5|1");

  // No category, a network vendor's MAC: not an end device.
  report("Gi1/0/6", "00-00-0c-aa-bb-cc", "eth0", "", "10.1.0.6", "Linux");
  EXPECT_EQ(count("discovered_devices", "ip = '10.1.0.6'"), 0);
  EXPECT_NE(debugLog().find("Device MAC 00:00:0C:AA:BB:CC belongs to network vendor: Cisco"), std::string::npos);

  // Neither IP nor MAC: nothing filed.
  report("Gi1/0/7", "printer-7", "", "", "", "HP LaserJet");
  // The printer report has neither an IP nor a MAC in its id, so the count stays at the phone's
  // single row.
  EXPECT_EQ(count("discovered_devices"), 1);

  // Without an IP the MAC keys the row, once; with an IP later a second row comes.
  report("Gi1/0/8", "AXIS-00408C123456", "eth0", "", "", "AXIS P3245");
  report("Gi1/0/9", "AXIS-00408C123456", "eth1", "", "", "AXIS P3245");
  EXPECT_EQ(value("SELECT ip || '|' || device_category || '|' || connected_to_port FROM discovered_devices "
                  "WHERE mac_address = '00:40:8C:12:34:56'"),
            "MAC:00:40:8C:12:34:56|camera|Gi1/0/8");
  // Once an IP arrives, a row keyed by that IP is made beside the MAC-keyed one, so the MAC
  // appears twice.
  report("Gi1/0/9", "AXIS-00408C123456", "eth1", "", "10.1.0.9", "AXIS P3245");
  EXPECT_EQ(count("discovered_devices", "mac_address = '00:40:8C:12:34:56'"), 2);
  EXPECT_NE(debugLog().find("Added end device by MAC: 00:40:8C:12:34:56"), std::string::npos);
}

TEST_F(NeighborTest, UpdatingAnEndDeviceMergesWhatItKnows) {
  // One pre-existing discovered_devices state: via and category hold the planted values, and the
  // two strings hold what those columns must read afterwards.
  struct Case {
    util::SqlValue via;
    util::SqlValue category;
    const char* via_after;
    const char* category_after;
  };
  // discovered_via gets ",lldp" appended unless lldp is already listed, and an empty value becomes
  // "lldp". Category "unknown" or empty is replaced by the platform's phone, while known
  // categories stay. Both columns stay NULL when planted as NULL.
  const Case cases[] = {
      {"ping,arp", "unknown", "ping,arp,lldp", "phone"},
      {"", "", "lldp", "phone"},
      {"lldp", "printer", "lldp", "printer"},
      {"arp,lldp", "access_point", "arp,lldp", "access_point"},
      {nullptr, nullptr, "<null>", "<null>"},
  };
  for (const auto& c : cases) {
    // The table is emptied each round, so the single-row SELECT reads only this case's row.
    exec("DELETE FROM discovered_devices");
    exec("INSERT INTO discovered_devices (ip, mac_address, hostname, device_category, vendor, discovered_via, "
         "connected_to_port, is_active) VALUES ('10.2.0.1', 'AA:AA:AA:AA:AA:AA', 'old-name', ?, 'OldVendor', ?, "
         "'Gi0', 0)",
         {c.category, c.via});
    // No MAC in the id and no vendor keyword: the stored MAC and vendor stay.
    report("Gi1/0/3", "desk-phone", "Port 1", "", "10.2.0.1", "Polycom VVX 410");
    // Besides via and category, the expectation shows the stored MAC kept, hostname replaced by
    // the remote id, vendor taken from the platform, and connection, port and is_active rewritten.
    EXPECT_EQ(value("SELECT ifnull(discovered_via, '<null>') || '|' || ifnull(device_category, '<null>') || '|' || "
                    "mac_address || '|' || hostname || '|' || vendor || '|' || connected_to_device_id || '|' || "
                    "connected_to_port || '|' || is_active FROM discovered_devices"),
              std::string(c.via_after) + "|" + c.category_after + "|AA:AA:AA:AA:AA:AA|desk-phone|Polycom|" +
                  std::to_string(dev) + "|Gi1/0/3|1");
  }
}

TEST_F(NeighborTest, DeviceAddressesAndTheIndex) {
  const auto b = addMapDevice("b", "10.0.0.2", 2);
  addMapDevice("zero", "0.0.0.0", 3);
  const auto cloud = addMapDevice("Internet (Primary)", "10.0.0.254", -1);
  storeDeviceIpList(*store, b, {"", "0.0.0.0", "127.0.0.1", "10.9.0.2"}, "snmp");
  EXPECT_EQ(count("device_ips", "device_id = " + std::to_string(b)), 2);
  // Storing an address b already has replaces its source instead of adding a row.
  storeDeviceIp(*store, b, "10.9.0.2", "cdp_lldp");
  EXPECT_EQ(value("SELECT source FROM device_ips WHERE ip_address = '10.9.0.2'"), "cdp_lldp");
  EXPECT_EQ(count("device_ips"), 2);
  // dev's own address is also listed for b: the index follows device_ips, the look-up map_devices.
  storeDeviceIp(*store, b, "10.0.0.1", "snmp");

  const auto index = getDeviceIpIndex(*store);
  EXPECT_EQ(index.size(), 4u);
  EXPECT_EQ(index.at("10.0.0.1"), b);
  EXPECT_EQ(index.at("10.0.0.2"), b);
  EXPECT_FALSE(index.contains("0.0.0.0"));
  EXPECT_FALSE(index.contains("10.0.0.254"));
  EXPECT_EQ(findDeviceIdByIp(*store, "10.0.0.1"), dev);
  EXPECT_EQ(findDeviceIdByIp(*store, "10.9.0.2"), b);
  EXPECT_EQ(findDeviceIdByIp(*store, "10.0.0.254"), -1);
  EXPECT_EQ(findDeviceIdByIp(*store, "10.7.7.7"), -1);
  (void)cloud;

  std::vector<std::string> ips = getDeviceIps(*store, b);
  std::sort(ips.begin(), ips.end());
  EXPECT_EQ(ips, (std::vector<std::string>{"10.0.0.1", "10.9.0.2", "127.0.0.1"}));

  exec("INSERT INTO device_connections (source_device_id, target_device_id, discovered_via) VALUES "
       "(1, 2, 'lldp'), (1, 2, 'manual'), (1, 3, 'topology'), (2, 3, 'manual_confirmed'), (3, 1, 'lldp')");
  // Only the two rows discovered via 'lldp' are deleted; the 'manual', 'topology' and
  // 'manual_confirmed' rows stay.
  EXPECT_EQ(clearLldpConnections(*store), 2);
  EXPECT_EQ(count("device_connections"), 3);
}

TEST_F(NeighborTest, ChassisIdsFromTheSnmpInventory) {
  Inventory inventory(dir.path);
  console.lines.clear();
  // With only switches.db present, the reported SNMP path is the snmp.db beside it, and the map
  // comes back empty.
  EXPECT_TRUE(loadChassisIdMap(*store, inventory.switchesPath).empty());
  EXPECT_EQ(console.lines, std::vector<std::string>{"[NetMap DB] SNMP database not found at: " + inventory.snmpPath});

  inventory.withSnmp();
  inventory.snmp.exec(
      "CREATE TABLE snmp_inventory (id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL UNIQUE, chassis_id TEXT)");
  // The snmp_devices ids run 1 to 3. Id 1 has a padded address that, once trimmed, matches dev; id
  // 2 has no map device; id 3 matches dev with an empty chassis id.
  inventory.addSnmp(" 10.0.0.1 ", "online", "cisco", nullptr);
  inventory.addSnmp("10.0.0.77", "online", "cisco", nullptr);  // no map device
  inventory.addSnmp("10.0.0.1", "online", "cisco", nullptr);
  inventory.snmp.exec("INSERT INTO snmp_inventory (device_id, chassis_id) VALUES (1, ' \"00:1a:2b:3c:4d:5e\"'), "
                      "(2, 'aa:bb:cc:dd:ee:ff'), (3, '')");
  console.lines.clear();
  const auto map = loadChassisIdMap(*store, inventory.switchesPath);
  // Device 1's chassis id is trimmed, stripped of its double quotes and upper-cased, then stored
  // both in colon form and as bare hex. Devices 2 and 3 add nothing, so the loader reports 2
  // mappings.
  EXPECT_EQ(map, (ChassisMap{{"00:1A:2B:3C:4D:5E", dev}, {"001A2B3C4D5E", dev}}));
  EXPECT_EQ(console.lines, (std::vector<std::string>{
                               "[NetMap DB] Chassis mapping: 00:1A:2B:3C:4D:5E -> device " + std::to_string(dev) +
                                   " (IP: 10.0.0.1)",
                               "[NetMap DB] Loaded 2 chassis_id mappings"}));
}

// A plain file where the data folder should be means the log cannot be created.
TEST_F(NeighborTest, ADebugLogThatCannotBeOpenedDropsLinesAndTriesAgain) {
  const auto blocker = dir.path / "blocked";
  test_support::writeFile(blocker, "a file where the data folder should be");
  env.set("PROGRAMDATA", blocker.string());
  // Closing drops the handle opened under the old PROGRAMDATA, so the next write must reopen at
  // the blocked path.
  closeNetMapDebugLog();
  report("Gi1", "SEP001122334455", "Port 1", "", "10.4.0.1", "Cisco IP Phone 8841");
  EXPECT_EQ(count("discovered_devices"), 1);  // the store's work does not depend on the log
  // With the blocker gone, the next write makes the folder and file, so a failed open is retried
  // later instead of being remembered.
  std::filesystem::remove(blocker);
  netMapDebugLog("after the folder could be made");
  const auto text = test_support::readFile(blocker / "Velmora" / "discovery_debug.log");
  // Lines written while the file could not be opened are dropped, not buffered: the file starts
  // with the first line written after it could be made.
  EXPECT_EQ(text.find("Storing neighbor"), std::string::npos);
  EXPECT_NE(text.find("] [STORE] after the folder could be made\n"), std::string::npos);
  EXPECT_EQ(text.front(), '[');
}
