/*
 * Tests the automatic map layout: device types map to rows, each row is spread evenly across the
 * width, and buildTopology adds Internet cloud nodes, role links and positions for chosen devices.
 * The fixture makes its store the global one, so computeAutoLayout, applyAutoLayout and
 * buildTopology read and write it without arguments. Positions follow y = 35 + 84 * row, and x =
 * 840 * (i + 1) / (n + 1) for the i-th of n devices in a row, counting from 0.
 */
#include <gtest/gtest.h>

#include "netmap/auto_layout.hpp"
#include "netmap/connections.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::NetMapTest;

namespace {
class LayoutTest : public NetMapTest {
 protected:
  void SetUp() override {
    NetMapTest::SetUp();
    setGlobalNetMapDb(store);
  }
  // Clearing the global store keeps it from pointing at this test's store once the test ends.
  void TearDown() override { setGlobalNetMapDb(nullptr); }
  std::pair<double, double> position(std::int64_t id) {
    auto row = store->db.queryOne("SELECT pos_x, pos_y FROM map_devices WHERE id = ?", {id});
    return {std::stod((*row)[0]), std::stod((*row)[1])};
  }
  // Lists only links made by buildTopology, in creation order, as source>target interfaces and
  // type.
  std::vector<std::string> roleLinks() {
    std::vector<std::string> out;
    for (const auto& r : store->db.query(
             "SELECT s.name || '>' || t.name || ' ' || c.source_interface || '/' || c.target_interface || ' ' || "
             "c.connection_type FROM device_connections c JOIN map_devices s ON s.id = c.source_device_id "
             "JOIN map_devices t ON t.id = c.target_device_id WHERE discovered_via = 'topology' ORDER BY c.id"))
      out.push_back(r[0]);
    return out;
  }
};
}  // namespace

TEST(LayerTest, TypesToRows) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"internet", 0}, {"cloud", 0}, {"Router", 1}, {"firewall", 2}, {"SWITCH", 3}, {"wireless_ap", 5},
      {"core_switch", 6}, {"unknown", 6}, {"server", 6}, {"wireless_controller", 6}, {"", 6}};
  for (const auto& [type, layer] : cases) EXPECT_EQ(layerForDeviceType(type), layer) << type;
}

TEST_F(LayoutTest, RowsByTypeSpreadEvenly) {
  EXPECT_TRUE(computeAutoLayout().empty());
  const auto c = addMapDevice("c", "10.0.0.3", 3, "router");
  const auto a = addMapDevice("a", "10.0.0.1", 1, "router");
  const auto b = addMapDevice("b", "10.0.0.2", 2, "router");
  const auto srv = addMapDevice("srv", "10.0.0.9", 9, "server");
  std::vector<std::int64_t> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(addMapDevice("sw" + std::to_string(i), "10.1.0." + std::to_string(i), 20 + i, "switch"));
  // A cloud device with no address: layer 0 puts it alone on the top row.
  const auto cloud = addMapDevice("Internet", "0.0.0.0", -1, "cloud");

  const auto positions = computeAutoLayout();
  ASSERT_EQ(positions.size(), 13u);
  EXPECT_EQ(positions[0].deviceId, cloud);
  // One device in a row sits at 840 * 1 / 2 = 420, and row 0 sits at y = 35.
  EXPECT_EQ(positions[0].x, 420.0);
  EXPECT_EQ(positions[0].y, 35.0);
  // Routers in name order on row 1.
  EXPECT_EQ(positions[1].deviceId, a);
  EXPECT_EQ(positions[2].deviceId, b);
  EXPECT_EQ(positions[3].deviceId, c);
  // Three routers on row 1 at 840 * 1/4, 2/4, 3/4 = 210, 420, 630, with y = 35 + 84 = 119.
  EXPECT_EQ(positions[1].x, 210.0);
  EXPECT_EQ(positions[2].x, 420.0);
  EXPECT_EQ(positions[3].x, 630.0);
  EXPECT_EQ(positions[3].y, 119.0);
  // Switches are row 3: y = 35 + 3 * 84 = 287, and the first of eight sits at 840 / 9.
  EXPECT_EQ(positions[4].y, 287.0);
  EXPECT_DOUBLE_EQ(positions[4].x, 840.0 / 9.0);  // unrounded
  EXPECT_EQ(positions.back().deviceId, srv);
  // The server is row 6: y = 35 + 6 * 84 = 539; rows 2, 4 and 5 have no devices and are skipped
  // without moving later rows up.
  EXPECT_EQ(positions.back().y, 539.0);
  // No device here maps to row 4, whose y would be 371.
  for (const auto& p : positions) EXPECT_NE(p.y, 371.0);

  applyAutoLayout();
  // applyAutoLayout writes the computed positions into the store.
  EXPECT_EQ(position(b), std::make_pair(420.0, 119.0));
  EXPECT_DOUBLE_EQ(position(eight[0]).first, 840.0 / 9.0);
}

TEST_F(LayoutTest, RoleTopologyWithInternetAndCore) {
  const auto fw = addMapDevice("fw", "10.0.0.5", 5, "firewall");
  const auto core = addMapDevice("core", "10.0.0.7", 7, "switch");
  const auto x = addMapDevice("x", "10.0.0.8", 8);
  const auto y = addMapDevice("y", "10.0.0.9", 9);
  // A zero role id means no device for that role.
  buildTopology(fw, core, 0, 0);
  EXPECT_EQ(roleLinks(), (std::vector<std::string>{"Internet (Primary)>fw WAN/Primary wan",
                                                   "fw>core LAN/Uplink ethernet"}));
  // The primary cloud created by buildTopology is marked by switch_id -1.
  const auto cloud = std::stoll(value("SELECT id FROM map_devices WHERE switch_id = -1"));
  EXPECT_EQ(position(cloud), std::make_pair(420.0, 35.0));
  EXPECT_EQ(position(fw), std::make_pair(420.0, 119.0));
  // Roles set the rows directly: cloud 0, firewall 1, core 2, whatever the device types.
  EXPECT_EQ(position(core), std::make_pair(420.0, 203.0));
  // Devices with no role go to the next row, two of them at 840/3 and 2*840/3.
  EXPECT_EQ(position(x), std::make_pair(280.0, 287.0));
  EXPECT_EQ(position(y), std::make_pair(560.0, 287.0));
  buildTopology(fw, core, 0, 0);  // a second build replaces the links
  EXPECT_EQ(roleLinks().size(), 2u);
}

TEST_F(LayoutTest, RoleTopologyWithAllFourRoles) {
  const auto i1 = addMapDevice("i1", "10.0.0.1", 1, "router");
  const auto i2 = addMapDevice("i2", "10.0.0.2", 2, "router");
  const auto c1 = addMapDevice("c1", "10.0.0.3", 3, "switch");
  const auto c2 = addMapDevice("c2", "10.0.0.4", 4, "switch");
  buildTopology(i1, c1, c2, i2);
  EXPECT_EQ(roleLinks(), (std::vector<std::string>{
                             "Internet (Primary)>i1 WAN/Primary wan", "Internet (Backup)>i2 WAN/Backup wan",
                             "i2>c1 LAN/Uplink ethernet", "i2>c2 LAN2/Uplink ethernet", "i1>c1 LAN/Uplink ethernet",
                             "i1>c2 LAN2/Uplink ethernet", "c1>c2 Stack/Stack stack"}));
  // The backup cloud has switch_id -2 and shares row 0 with the primary, so it sits at 560.
  const auto backup = std::stoll(value("SELECT id FROM map_devices WHERE switch_id = -2"));
  EXPECT_EQ(position(backup), std::make_pair(560.0, 35.0));
  EXPECT_EQ(position(i2), std::make_pair(560.0, 119.0));
  // Two cores share row 2, so the first sits at 280.
  EXPECT_EQ(position(c1), std::make_pair(280.0, 203.0));

  // Without the secondary device the backup cloud keeps its node, loses its links and joins
  // the bottom row; core and backup core as one device: no stack link, it ends at 560.
  buildTopology(i1, c1, c1, 0);
  EXPECT_EQ(roleLinks(), (std::vector<std::string>{"Internet (Primary)>i1 WAN/Primary wan",
                                                   "i1>c1 LAN/Uplink ethernet", "i1>c1 LAN2/Uplink ethernet"}));
  // The bottom row holds the backup cloud and c1, which sorts after the cloud name and so ends at
  // the second place.
  EXPECT_EQ(position(c1), std::make_pair(560.0, 203.0));
  EXPECT_EQ(position(backup).second, 287.0);
}

TEST_F(LayoutTest, EmptyMapAndNoStore) {
  buildTopology(0, 0, 0, 0);
  // Even with no devices, buildTopology creates the primary cloud at its centered top-row
  // position.
  EXPECT_EQ(value("SELECT name || ' ' || pos_x || ' ' || pos_y FROM map_devices"), "Internet (Primary) 420.0 35.0");
  setGlobalNetMapDb(nullptr);
  // With no global store each call does nothing and the layout is empty.
  applyAutoLayout();
  buildTopology(1, 2, 3, 4);
  EXPECT_TRUE(computeAutoLayout().empty());
}
