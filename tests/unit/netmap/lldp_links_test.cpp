/*
 * Exercises buildConnectionsFromLldp, which turns stored CDP/LLDP neighbor reports into
 * device_connections rows, together with the hostname and interface shortening helpers it uses for
 * matching and output. The builder takes no store argument, so the fixture registers the test
 * store globally before each test and unregisters it afterwards. Devices go straight into
 * map_devices, and reports go in through storeNeighbor just as the poller writes them. Each test
 * then checks the console lines the build prints and a flattened, ordered text of
 * device_connections, which encodes which links exist, their direction, ports and origin.
 */
#include <gtest/gtest.h>

#include "netmap/connections.hpp"
#include "netmap/lldp_links.hpp"
#include "netmap/neighbors.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::Inventory;
using netmap_test::NetMapTest;

namespace {
class LldpLinkTest : public NetMapTest {
 protected:
  void SetUp() override {
    NetMapTest::SetUp();
    closeNetMapDebugLog();
    setGlobalNetMapDb(store);
    // The builder looks for snmp.db in this subdirectory of the test directory; creating it makes
    // the directory exist while the file does not, which gives the "not found" line the empty-map
    // test expects.
    std::filesystem::create_directories(dir.path / "Velmora");
  }
  void TearDown() override {
    // Unregistering keeps later tests from reaching a store whose fixture is gone.
    setGlobalNetMapDb(nullptr);
    closeNetMapDebugLog();
  }
  std::int64_t device(std::int64_t id, const std::string& name, const std::string& ip) {
    // switch_id is set to the same value as id, and the id is returned so callers can name the
    // device in reports.
    exec("INSERT INTO map_devices (id, switch_id, ip, name, device_type) VALUES (?, ?, ?, ?, 'switch')",
         {id, id, ip, name});
    return id;
  }
  // A report as the SNMP poller stores it: local port, remote id, remote port, name, address.
  void report(std::int64_t id, const std::string& local, const std::string& remoteId, const std::string& port,
              const std::string& name, const std::string& ip) {
    // Every report carries the same platform text, so the tests vary only ports, remote ids, names
    // and addresses.
    storeNeighbor(*store, id, local, remoteId, port, name, ip, "Cisco IOS Software");
  }
  std::string links() {
    // Produces "src>dst srcIf/dstIf origin" entries joined by ';', ordered by source, target and
    // source interface. ifnull turns the NULL that group_concat gives for an empty table into "".
    return value(
        "SELECT ifnull(group_concat(l, ';'), '') FROM (SELECT source_device_id || '>' || target_device_id || ' ' || "
        "source_interface || '/' || target_interface || ' ' || discovered_via AS l FROM device_connections "
        "ORDER BY source_device_id, target_device_id, source_interface)");
  }
  std::string build() {
    // The console is cleared first so back() is the last line of this build only. The result is ""
    // when the build prints nothing, as it does without a registered store.
    console.lines.clear();
    buildConnectionsFromLldp();
    return console.lines.empty() ? "" : console.lines.back();
  }
};
}  // namespace

TEST(LldpText, ShortHostNamesAndInterfaceNames) {
  // Names are trimmed, lowercased and cut at the first dot, except that addresses, a numeric
  // suffix ("sw1.10"), a leading dot and a trailing dot keep the text whole.
  const std::pair<const char*, const char*> hosts[] = {
      {"Core-SW1.corp.example", "core-sw1"}, {" 10.0.0.1 ", "10.0.0.1"}, {"sw1.10", "sw1.10"},
      {".local", ".local"},                  {"host.", "host."},         {"SW2", "sw2"},
      {"\tedge.a1\r\n", "edge"},             {"", ""},
  };
  for (const auto& [in, out] : hosts) EXPECT_EQ(shortHostname(in), out) << in;
  // Only the known long names in their capitalised spelling are shortened. A lower-case spelling
  // and names outside the list come back unchanged.
  const std::pair<const char*, const char*> ports[] = {
      {"TenGigabitEthernet1/1/1", "Te1/1/1"}, {"GigabitEthernet0/1", "Gi0/1"},  {"FastEthernet0/24", "Fa0/24"},
      {"Ethernet1/49", "Eth1/49"},           {"FortyGigabitEthernet1/1/2", "FortyGi1/1/2"},
      {"FiftyGigE1/0/1", "Fi1/0/1"},         {"Port-channel1", "Port-channel1"}, {"ge-0/0/1", "ge-0/0/1"},
      {"gigabitethernet1", "gigabitethernet1"}, {"", ""},
  };
  for (const auto& [in, out] : ports) EXPECT_EQ(abbreviateInterface(in), out) << in;
}

TEST_F(LldpLinkTest, WithoutAStoreNothingHappens) {
  device(1, "a", "10.0.0.1");
  // The build returns before touching the table, so this row must still be there afterwards.
  exec("INSERT INTO device_connections (source_device_id, target_device_id, discovered_via) VALUES (1, 2, 'lldp')");
  setGlobalNetMapDb(nullptr);
  EXPECT_EQ(build(), "");
  EXPECT_TRUE(console.lines.empty());
  EXPECT_EQ(count("device_connections"), 1);
}

TEST_F(LldpLinkTest, AnEmptyMapPrintsItsCountsOfZero) {
  build();
  // Even with no devices, the build prints every loading step and pass and a summary of zeros. The
  // SNMP store path is built from the test directory.
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{
                "[NetMap DB] getAllMapDevices: Found 0 devices in map_devices table",
                "[LLDP] Loading device IP addresses from database...",
                "[LLDP] Loaded 0 IP addresses across all devices",
                "[LLDP] Loading chassis_id mappings from SNMP inventory...",
                "[NetMap DB] SNMP database not found at: " + (dir.path / "Velmora" / "snmp.db").string(),
                "[LLDP] Loaded 0 chassis_id mappings",
                "[LLDP] PASS 2: Discovering additional IPs from CDP/LLDP reports...",
                "[LLDP] Build complete: 0 total connections (0 bidirectional, 0 unidirectional)"}));
}

TEST_F(LldpLinkTest, TwoSwitchesReportingEachOtherGetOneLinkFromTheFirstByName) {
  device(7, "alpha", "10.0.0.7");
  device(3, "beta", "10.0.0.3");
  report(7, "GigabitEthernet1/0/24", "beta", "TenGigabitEthernet1/1/1", "beta", "10.0.0.3");
  report(3, "TenGigabitEthernet1/1/1", "alpha", "GigabitEthernet1/0/24", "alpha", "10.0.0.7");
  // Links of an earlier build go; links of other origins stay.
  exec("INSERT INTO device_connections (source_device_id, target_device_id, source_interface, target_interface, "
       "discovered_via) VALUES (3, 7, 'old', 'old', 'lldp'), (3, 7, 'Gi9', 'Gi9', 'manual')");

  // The two mutual reports fold into one bidirectional link. Direction and ports come from alpha,
  // which sorts first by name although its id is higher. The long port names are stored
  // abbreviated, and connection_type is written as "ethernet".
  EXPECT_EQ(build(), "[LLDP] Build complete: 1 total connections (1 bidirectional, 0 unidirectional)");
  EXPECT_TRUE(console.has("[LLDP] Connected: alpha (Gi1/0/24) <-> beta [10.0.0.3] (Te1/1/1)"));
  EXPECT_EQ(links(), "3>7 Gi9/Gi9 manual;7>3 Gi1/0/24/Te1/1/1 lldp");
  EXPECT_EQ(value("SELECT connection_type FROM device_connections WHERE discovered_via = 'lldp'"), "ethernet");

  // Only alpha reports beta: the same link, one-sided.
  clearDeviceNeighbors(*store, 3);
  EXPECT_EQ(build(), "[LLDP] Build complete: 1 total connections (0 bidirectional, 1 unidirectional)");
  EXPECT_EQ(links(), "3>7 Gi9/Gi9 manual;7>3 Gi1/0/24/Te1/1/1 lldp");

  // Only beta reports alpha: the link runs from beta with beta's ports.
  clearDeviceNeighbors(*store, 7);
  // Now only beta reports, so the stored row flips to 3>7 with beta's ports on the source side.
  report(3, "TenGigabitEthernet1/1/1", "alpha", "GigabitEthernet1/0/24", "alpha", "10.0.0.7");
  build();
  EXPECT_EQ(links(), "3>7 Gi9/Gi9 manual;3>7 Te1/1/1/Gi1/0/24 lldp");
}

TEST_F(LldpLinkTest, ChassisIdsLearnedAddressesAndWarnings) {
  Inventory inventory(dir.path / "Velmora");
  inventory.withSnmp();
  inventory.snmp.exec(
      "CREATE TABLE snmp_inventory (id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL UNIQUE, chassis_id TEXT)");
  inventory.addSnmp("10.0.0.2", "online", "cisco", nullptr);
  inventory.snmp.exec("INSERT INTO snmp_inventory (device_id, chassis_id) VALUES (1, '00:1a:2b:3c:4d:5e')");

  device(1, "access-1", "10.0.0.1");
  device(2, "dist-1", "10.0.0.2");
  device(4, "SW-Core-2", "10.0.0.4");
  device(5, "edge", "10.0.0.5");
  // No address, a chassis id in another notation.
  report(1, "Gi1/0/1", "00-1a-2b-3c-4d-5e", "Gi2/0/1", "", "");
  // An address no device has, the name of a known device.
  report(1, "Gi1/0/2", "sw-core-2", "Gi1/0/48", "sw-core-2.corp.example", "10.5.5.5");
  // An address and a name nobody knows.
  report(5, "Gi0/1", "ghost", "Gi0/2", "ghost.corp", "10.6.6.6");
  // Nothing to go by.
  report(5, "Gi0/3", "", "Gi0/4", "", "0.0.0.0");
  // Its own address.
  report(5, "Gi0/5", "edge", "Gi0/6", "edge", "10.0.0.5");
  // A reserved VLAN.
  report(5, "VLAN 1003", "dist-1", "Gi0/9", "dist-1", "10.0.0.2");

  EXPECT_EQ(build(), "[LLDP] Build complete: 2 total connections (0 bidirectional, 2 unidirectional)");
  // The hyphenated lower-case chassis id matches after normalisation to twelve uppercase hex
  // digits.
  EXPECT_TRUE(console.has("[LLDP] Matched by normalized chassis_id: 001A2B3C4D5E -> device 2"));
  // The name matches "SW-Core-2" once both sides are shortened and lowercased. The unknown address
  // is then recorded for that device in device_ips with source "cdp_lldp".
  EXPECT_TRUE(console.has("[LLDP] Discovered additional IP for 'SW-Core-2': 10.5.5.5"));
  EXPECT_TRUE(console.has("[LLDP] Discovered 1 additional IPs from CDP/LLDP"));
  EXPECT_TRUE(console.has("[LLDP] WARNING: No device found for IP 10.6.6.6 (reported as 'ghost.corp')"));
  EXPECT_FALSE(console.has("No device found for chassis/name"));
  EXPECT_TRUE(console.has("[LLDP] Connected: access-1 (Gi1/0/1) <-> dist-1 [10.0.0.2] (Gi2/0/1)"));
  EXPECT_EQ(links(), "1>2 Gi1/0/1/Gi2/0/1 lldp;1>4 Gi1/0/2/Gi1/0/48 lldp");
  EXPECT_EQ(value("SELECT device_id || ' ' || source FROM device_ips WHERE ip_address = '10.5.5.5'"), "4 cdp_lldp");
  EXPECT_EQ(count("lldp_neighbors", "local_interface LIKE '%VLAN%'"), 0);

  // The learned address is known from now on.
  EXPECT_EQ(build(), "[LLDP] Build complete: 2 total connections (0 bidirectional, 2 unidirectional)");
  EXPECT_FALSE(console.has("Discovered additional IP"));
  EXPECT_EQ(links(), "1>2 Gi1/0/1/Gi2/0/1 lldp;1>4 Gi1/0/2/Gi1/0/48 lldp");
}

TEST_F(LldpLinkTest, LinksOfOtherOriginsCountOrKeepThePairOpen) {
  device(1, "a", "10.0.0.1");
  device(2, "b", "10.0.0.2");
  report(1, "Gi1", "b", "Gi2", "b", "10.0.0.2");
  report(2, "Gi2", "a", "Gi1", "a", "10.0.0.1");
  // The same link already stands as a manual one: counted, not stored twice.
  addConnection(*store, 1, 2, "Gi1", "Gi2", "ethernet", "manual");
  EXPECT_EQ(build(), "[LLDP] Build complete: 1 total connections (1 bidirectional, 0 unidirectional)");
  EXPECT_TRUE(console.has("[LLDP] Connected: a (Gi1) <-> b [10.0.0.2] (Gi2)"));
  EXPECT_EQ(links(), "1>2 Gi1/Gi2 manual");

  // It stands the other way round: a's report adds nothing and leaves the pair open; b's
  // report is that very link and counts.
  exec("DELETE FROM device_connections");
  // The manual row now runs 2>1. a's report matches nothing and prints no "Connected:" line, while
  // b's report is exactly that row and counts.
  addConnection(*store, 2, 1, "Gi2", "Gi1", "ethernet", "manual");
  EXPECT_EQ(build(), "[LLDP] Build complete: 1 total connections (1 bidirectional, 0 unidirectional)");
  EXPECT_TRUE(console.has("[LLDP] Connected: b (Gi2) <-> a [10.0.0.1] (Gi1)"));
  EXPECT_FALSE(console.has("Connected: a"));
  EXPECT_EQ(links(), "2>1 Gi2/Gi1 manual");

  // Without b's report, a's second report (to another address of b) links the open pair.
  clearDeviceNeighbors(*store, 2);
  exec("INSERT INTO device_ips (device_id, ip_address) VALUES (2, '10.0.0.22')");
  report(1, "Gi5", "b", "Gi6", "b-second", "10.0.0.22");
  EXPECT_EQ(build(), "[LLDP] Build complete: 1 total connections (0 bidirectional, 1 unidirectional)");
  // The reversed manual row does not close the pair for a, so a fresh lldp row from a is stored
  // beside it and counted as unidirectional.
  EXPECT_EQ(links(), "1>2 Gi5/Gi6 lldp;2>1 Gi2/Gi1 manual");
}

TEST_F(LldpLinkTest, AFailedSwapKeepsTheOldLinks) {
  device(1, "a", "10.0.0.1");
  device(2, "b", "10.0.0.2");
  device(3, "c", "10.0.0.3");
  report(1, "Gi1", "b", "Gi2", "b", "10.0.0.2");
  report(1, "Gi3", "c", "Gi4", "c", "10.0.0.3");
  build();
  ASSERT_EQ(links(), "1>2 Gi1/Gi2 lldp;1>3 Gi3/Gi4 lldp");
  // The second new link cannot be stored.
  report(2, "Gi7", "c", "Gi8", "c", "10.0.0.3");
  // The trigger aborts any insert with source 2, which is the new 2>3 link; the earlier inserts in
  // the same build succeed until then.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON device_connections WHEN NEW.source_device_id = 2 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  console.lines.clear();
  // The build throws, and both earlier lldp rows survive. The old links are therefore removed only
  // together with a successful store of the new set, and no "Connected:" or summary line is
  // printed.
  EXPECT_THROW(buildConnectionsFromLldp(), std::exception);
  EXPECT_FALSE(console.has("Build complete"));
  EXPECT_FALSE(console.has("Connected:"));
  EXPECT_EQ(links(), "1>2 Gi1/Gi2 lldp;1>3 Gi3/Gi4 lldp");
  exec("DROP TRIGGER refuse");
  // Without the trigger, the same reports give three one-sided links.
  EXPECT_EQ(build(), "[LLDP] Build complete: 3 total connections (0 bidirectional, 3 unidirectional)");
}
