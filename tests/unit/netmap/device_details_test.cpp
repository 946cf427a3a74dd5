/*
 * Tests portNameFromDescription and getDeviceDetails. getDeviceDetails joins a map device with its
 * neighbours and connections. When the SNMP store holds a device with the same address, it also
 * adds that device's uptime, last poll and interfaces, each tagged with the neighbour whose local
 * port matches. DetailsTest opens a second, SNMP database in the fixture's temp dir and adds
 * helpers for SNMP devices, interfaces and neighbours. The tests read the debug lines on the
 * console to see which path the lookup took.
 */
#include <gtest/gtest.h>

#include "netmap/connections.hpp"
#include "netmap/device_details.hpp"
#include "netmap/neighbors.hpp"
#include "netmap_fixture.hpp"
#include "snmp/store/interfaces.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::NetMapTest;

namespace {
class DetailsTest : public NetMapTest {
 protected:
  void SetUp() override {
    NetMapTest::SetUp();
    snmp = snmp::store::newSnmpDatabase((dir.path / "snmp.db").string());
  }
  // An empty lastPoll is written as SQL NULL so the tests can show that a missing poll time drops
  // the key.
  std::int64_t addSnmpDevice(const std::string& ip, const std::string& uptime, const std::string& lastPoll) {
    snmp->db.execute("INSERT INTO snmp_devices (switch_id, ip, name, sys_uptime, last_poll) VALUES (1, ?, 'sw', ?, ?)",
                     {ip, uptime, lastPoll.empty() ? util::SqlValue(nullptr) : util::SqlValue(lastPoll)});
    return snmp->db.lastInsertRowid();
  }
  void addInterface(std::int64_t device, std::int64_t index, const std::string& descr, const std::string& alias = "") {
    // Only the index, description and alias vary; the other interface fields are constants the
    // tests never inspect.
    snmp::store::upsertInterface(*snmp, device, {index, descr, 6, 1000000000, "", 1, 1, alias});
  }
  void neighbour(std::int64_t device, const std::string& port, const std::string& remote) {
    // The remote name is passed twice, so it comes back through neighbor.remote_device_id and
    // identifies which neighbour an interface matched.
    storeNeighbor(*store, device, port, remote, "Gi0/1", remote, "", "");
  }
  snmp::store::SnmpDatabasePtr snmp;
};
}  // namespace

// Text after a " port " word wins, including a slash ("a port b/c" gives "b/c"). Otherwise a
// slashed name gives its last segment ("ge-0/0/7" gives "7"). "Port 5" at the very start and
// "eth0" give nothing.
TEST(PortNameTest, FromDescriptions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Unit 1 Port 5", "5"}, {"Port 5", ""}, {"ge-0/0/7", "7"}, {"Gi1/0/3", "3"}, {"eth0", ""}, {"a port b/c", "b/c"}};
  for (const auto& [descr, port] : cases) EXPECT_EQ(portNameFromDescription(descr), port) << descr;
}

// Interfaces are matched to neighbours by exact description, then by port name, then by alias,
// then by index modulo 1000 (1007 gives 7). The neighbour without a port is counted but matches no
// interface.
TEST_F(DetailsTest, InterfacesMarkedWithTheirNeighbours) {
  const auto dev = addMapDevice("sw", "10.0.0.1", 1);
  const auto other = addMapDevice("other", "10.0.0.2", 2);
  const auto third = addMapDevice("third", "10.0.0.3", 3);
  addConnection(*store, dev, other, "Gi1/0/3", "Gi0/1", "ethernet", "lldp");
  addConnection(*store, third, dev, "x", "y", "ethernet", "manual");
  addConnection(*store, other, third, "p", "q", "ethernet", "manual");
  neighbour(dev, "Gi1/0/3", "exact");
  neighbour(dev, "5", "by-port");
  neighbour(dev, "uplink", "by-alias");
  neighbour(dev, "7", "by-modulo-or-index");
  neighbour(dev, "", "no-port");
  const auto id = addSnmpDevice("10.0.0.1", "5 days", "2026-12-14 10:00:00");
  addInterface(id, 1, "Gi1/0/3");        // exact description
  addInterface(id, 2, "gi1/0/3");        // case matters: no "3" neighbour... port name "3" misses too
  addInterface(id, 3, "Unit 1 Port 5");  // port name 5
  addInterface(id, 4, "Port 5");         // no port name
  addInterface(id, 8, "Te1", "uplink");  // alias
  addInterface(id, 1007, "Vlan7");       // 1007 modulo 1000

  const auto details = getDeviceDetails(*store, snmp.get(), dev);
  ASSERT_TRUE(details);
  const auto& d = *details;
  EXPECT_EQ(d["neighbor_count"], 5);
  // Two of the three links touch the device, one from each direction; the link between the other
  // two devices is not counted.
  EXPECT_EQ(d["connection_count"], 2);
  EXPECT_EQ(d["uptime"], "5 days");
  EXPECT_EQ(d["last_poll"], "2026-12-14 10:00:00");
  EXPECT_EQ(d["interface_count"], 6);
  std::vector<std::string> matched;
  for (const auto& i : d["interfaces"])
    matched.push_back(i["has_neighbor"].get<bool>() ? i["neighbor"]["remote_device_id"].get<std::string>() : "-");
  // The second interface has no neighbour, and the fourth has no port name to match "5".
  EXPECT_EQ(matched, (std::vector<std::string>{"exact", "-", "by-port", "-", "by-alias", "by-modulo-or-index"}));
  EXPECT_FALSE(d["interfaces"][1].contains("neighbor"));
  std::vector<std::string> keys;
  for (const auto& [key, v] : d.items()) keys.push_back(key);
  // Keys from the fifteenth on are the ones this function appends after the map device's own
  // fields, in this order.
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 14, keys.end()),
            (std::vector<std::string>{"neighbors", "neighbor_count", "connections", "connection_count", "last_poll",
                                      "interfaces", "interface_count"}));
  EXPECT_TRUE(console.has("[NETMAP DEBUG] Found SNMP device by IP, snmpDeviceId=" + std::to_string(id)));
  EXPECT_TRUE(console.has("[NETMAP DEBUG] Set 6 enriched interfaces for sw"));
}

// An unknown id gives an empty optional. An Internet node (switch id -1) skips the SNMP lookup and
// gets an empty interface array with a count of 0.
TEST_F(DetailsTest, DevicesWithoutSnmpData) {
  EXPECT_FALSE(getDeviceDetails(*store, snmp.get(), 999));
  const auto cloud = addMapDevice("Internet (Primary)", "0.0.0.0", -1, "cloud");
  auto d = *getDeviceDetails(*store, snmp.get(), cloud);
  EXPECT_EQ(d["interfaces"], util::Json::array());
  EXPECT_EQ(d["interface_count"], 0);
  EXPECT_TRUE(console.has("Skipping interface lookup: switchId=-1 globalSnmpDb.isNil=false deviceIp='0.0.0.0'"));

  const auto dev = addMapDevice("sw", "10.0.0.1", 1);
  exec("UPDATE map_devices SET uptime = 'map uptime' WHERE id = ?", {dev});
  // A null SNMP database is accepted and only noted in the skip message.
  d = *getDeviceDetails(*store, nullptr, dev);
  EXPECT_TRUE(console.has("globalSnmpDb.isNil=true"));
  d = *getDeviceDetails(*store, snmp.get(), dev);
  // With no SNMP device at the address, last_poll is left out entirely rather than set empty.
  EXPECT_TRUE(console.has("[NETMAP DEBUG] SNMP device NOT found by IP for sw (10.0.0.1)"));
  EXPECT_FALSE(d.contains("last_poll"));
  // An SNMP device with empty uptime and NULL last poll is found but has no interfaces.
  addSnmpDevice("10.0.0.1", "", "");
  d = *getDeviceDetails(*store, snmp.get(), dev);
  EXPECT_EQ(d["uptime"], "map uptime");  // an empty SNMP uptime keeps the map's
  EXPECT_FALSE(d.contains("last_poll"));
  EXPECT_TRUE(console.has("[NETMAP DEBUG] Retrieved 0 interfaces for device sw"));
}
