/*
 * Checks the graph document that getTopologyData builds from map_devices and device_connections.
 * That covers node looks (label, title, icon, size, colour, level, position), edge styles chosen
 * from the endpoints and the discovery source, and the zoom view of one device with its
 * neighbours. TopologyViewTest adds raw-SQL helpers that insert devices and links, find items by
 * id and list an object's keys in order, so the tests pin both the values and the exact key order
 * of each node and edge. getTopologyJson gives the same view through the global store pointer set
 * with setGlobalNetMapDb.
 */
#include <gtest/gtest.h>

#include "netmap/connections.hpp"
#include "netmap/device_type.hpp"
#include "netmap/netmap_facade.hpp"
#include "netmap/topology_view.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::NetMapTest;
using util::Json;

namespace {
class TopologyViewTest : public NetMapTest {
 protected:
  // Inserts one device and returns its rowid. switchId is a SqlValue so that the negative ids the
  // tests use for internet nodes can be stored.
  std::int64_t device(const std::string& name, const std::string& ip, util::SqlValue switchId,
                      const std::string& type, const std::string& status = "online", const std::string& vendor = "",
                      double x = 0, double y = 0, const std::string& uptime = "") {
    exec("INSERT INTO map_devices (switch_id, ip, name, device_type, status, vendor, pos_x, pos_y, uptime) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {switchId, ip, name, type, status, vendor, x, y, uptime});
    return store->db.lastInsertRowid();
  }
  // Inserts one directed connection row with no check that either id exists, so links to missing
  // devices can be made.
  void link(std::int64_t s, std::int64_t t, const std::string& si = "", const std::string& ti = "",
            const std::string& via = "lldp") {
    exec("INSERT INTO device_connections (source_device_id, target_device_id, source_interface, target_interface, "
         "discovered_via) VALUES (?, ?, ?, ?, ?)",
         {s, t, si, ti, via});
  }
  // Returns the first item whose id matches, and throws if none does, so a missing node fails the
  // test.
  static const Json& byId(const Json& list, std::int64_t id) {
    for (const auto& item : list)
      if (item["id"] == id) return item;
    throw std::runtime_error("no item " + std::to_string(id));
  }
  // Collects the keys in the object's iteration order, so the tests compare order as well as
  // names.
  static std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, v] : object.items()) out.push_back(key);
    return out;
  }
};
}  // namespace

TEST_F(TopologyViewTest, EmptyStoreAndNoStore) {
  // Clearing the console first leaves only the three log lines of this build.
  console.lines.clear();
  EXPECT_EQ(getTopologyData(*store).dump(), R"({"nodes":[],"edges":[]})");
  EXPECT_EQ(console.lines, (std::vector<std::string>{
                               "[NetMap DB] getTopologyData: Building topology...",
                               "[NetMap DB] getAllMapDevices: Found 0 devices in map_devices table",
                               "[NetMap DB] getTopologyData: Retrieved 0 devices and 0 connections"}));
  // Without a global store the facade returns an empty graph.
  setGlobalNetMapDb(nullptr);
  EXPECT_EQ(getTopologyJson().dump(), R"({"nodes":[],"edges":[]})");
  setGlobalNetMapDb(store);
  device("sw", "10.0.0.1", 1, "switch");
  EXPECT_EQ(getTopologyJson()["nodes"].size(), 1u);
  // The global store is detached again before the table is dropped; the direct call then throws
  // DbError.
  setGlobalNetMapDb(nullptr);
  exec("DROP TABLE device_connections");
  EXPECT_THROW(getTopologyData(*store), util::DbError);
}

TEST_F(TopologyViewTest, NodesCarryTheirLooks) {
  // Nodes with switch_id -2 and -1 render as the backup and primary internet clouds: whatever
  // their stored name, type or status, they get an empty label, a fixed title and level 0.
  const auto backup = device("zz backup", "9.9.9.9", -2, "whatever", "offline");
  const auto primary = device("Internet (Primary)", "0.0.0.0", -1, "cloud");
  const auto core = device("core", "10.0.0.1", 5, "switch", "ONLINE", "Unknown", 0, 35, "3 days");
  const auto ap = device("lobby-ap", "", 6, "wireless_ap", "Offline", "unknown", 0, 0, "-");
  const auto srv = device("nas", "0.0.0.0", 7, "server", "");
  const auto island = device("island", "10.0.0.9", 8, "router", "maintenance");
  link(primary, core);
  link(core, ap);
  link(ap, core);
  link(core, core);
  link(srv, ap);
  (void)island;

  const Json doc = getTopologyData(*store);
  ASSERT_EQ(doc["nodes"].size(), 6u);
  EXPECT_EQ(doc["nodes"][0]["id"], primary);  // by name, "I" before "c"
  EXPECT_EQ(doc["nodes"][1]["id"], core);
  const Json& c = byId(doc["nodes"], core);
  // The camel-case and snake-case pairs (deviceType and device_type, switchId and switch_id) both
  // appear in the node.
  EXPECT_EQ(keys(c), (std::vector<std::string>{"id", "label", "title", "shape", "image", "size", "level", "x", "y",
                                               "physics", "deviceType", "device_type", "ip", "status", "switchId",
                                               "switch_id", "borderWidth", "color", "connected_device_count"}));
  EXPECT_EQ(c["label"], "core\n10.0.0.1");
  // The title adds the vendor, type, status as stored, and uptime. Here vendor Unknown is shown,
  // but ap's lowercase unknown and its uptime "-" are left out, and ap's empty ip still leaves an
  // empty line.
  EXPECT_EQ(c["title"], "core\n10.0.0.1\nUnknown\nType: switch\nStatus: ONLINE\nUptime: 3 days");
  EXPECT_EQ(c["shape"], "image");
  EXPECT_EQ(c["image"], getDeviceIcon("switch"));
  EXPECT_EQ(c["size"], 77);
  // Levels count hops from the internet node with links taken in either direction: primary to core
  // gives 1, core to ap gives 2, and srv, linked to ap, gets 3. island has no links and gets 99.
  EXPECT_EQ(c["level"], 1);
  // Stored positions come back as doubles and are dumped with a decimal point.
  EXPECT_EQ(c["x"].dump(), "0.0");
  EXPECT_EQ(c["y"].dump(), "35.0");
  // core, stored at (0, 35), has physics turned off, while the internet nodes at (0, 0) have it
  // on.
  EXPECT_EQ(c["physics"], false);
  EXPECT_EQ(c["switchId"], 5);
  // The border colour follows the status: Offline and offline share #ef4444, and an empty status
  // and maintenance share #94a3b8.
  EXPECT_EQ(c["borderWidth"], 0);
  EXPECT_EQ(c["color"].dump(),
            R"({"border":"#22c55e","highlight":{"border":"#3b82f6"},"hover":{"border":"#3b82f6"}})");
  EXPECT_EQ(c["connected_device_count"], 2);  // primary and ap (twice linked, self-link ignored)

  for (auto [id, title] : {std::pair{primary, "Internet\nPrimary Connection"},
                           std::pair{backup, "Internet\nBackup Connection"}}) {
    const Json& n = byId(doc["nodes"], id);
    EXPECT_EQ(n["label"], "");
    EXPECT_EQ(n["title"], title);
    EXPECT_EQ(n["size"], 42);
    EXPECT_EQ(n["level"], 0);
    EXPECT_EQ(n["deviceType"], "cloud");
    EXPECT_EQ(n["image"], getDeviceIcon("cloud"));
    EXPECT_EQ(n["connected_device_count"], 0);
    EXPECT_EQ(n["physics"], true);
  }
  EXPECT_EQ(byId(doc["nodes"], backup)["color"]["border"], "#ef4444");

  const Json& a = byId(doc["nodes"], ap);
  EXPECT_EQ(a["label"], "lobby-ap");
  EXPECT_EQ(a["title"], "lobby-ap\n\nType: wireless_ap\nStatus: Offline");
  EXPECT_EQ(a["size"], 70);
  EXPECT_EQ(a["level"], 2);
  EXPECT_EQ(a["color"]["border"], "#ef4444");
  const Json& s = byId(doc["nodes"], srv);
  EXPECT_EQ(s["label"], "nas");
  EXPECT_EQ(s["title"], "nas\n0.0.0.0\nType: server\nStatus: ");
  EXPECT_EQ(s["size"], 74);
  EXPECT_EQ(s["level"], 3);
  EXPECT_EQ(s["color"]["border"], "#94a3b8");
  EXPECT_EQ(byId(doc["nodes"], island)["level"], 99);
  EXPECT_EQ(byId(doc["nodes"], island)["color"]["border"], "#94a3b8");
}

TEST_F(TopologyViewTest, LevelsStartAtTheFirstDeviceWithoutInternetNodes) {
  // No device has a negative switch_id, so level 0 goes to the first device listed, id 1.
  const std::vector<Json> devices = {{{"id", 1}, {"switch_id", 1}}, {{"id", 2}, {"switch_id", 2}},
                                     {{"id", 3}, {"switch_id", 3}}, {{"id", 4}, {"switch_id", 4}}};
  // Links count in either direction, so 2 and 3 are one hop from 1. The link from the missing
  // device 50 does not connect 4, which stays at 99.
  const std::vector<Json> links = {{{"source_device_id", 3}, {"target_device_id", 2}},
                                   {{"source_device_id", 2}, {"target_device_id", 1}},
                                   {{"source_device_id", 3}, {"target_device_id", 1}},
                                   {{"source_device_id", 50}, {"target_device_id", 4}}};
  const auto levels = computeNodeLevels(devices, links);
  EXPECT_EQ(levels.at(1), 0);
  EXPECT_EQ(levels.at(2), 1);
  EXPECT_EQ(levels.at(3), 1);
  EXPECT_EQ(levels.at(4), 99);
  // With no devices the result holds no level for id 1, whether or not it is empty.
  EXPECT_TRUE(computeNodeLevels({}, links).empty() || !computeNodeLevels({}, links).contains(1));
}

TEST_F(TopologyViewTest, EdgeStylesLabelsAndCurves) {
  const auto primary = device("a-inet", "0.0.0.0", -1, "cloud");
  const auto backup = device("b-inet", "0.0.0.0", -2, "cloud");
  const auto sw1 = device("sw1", "10.0.0.1", 1, "switch");
  const auto sw2 = device("sw2", "10.0.0.2", 2, "cisco_ios", "online", "cisco");
  const auto pc = device("pc", "10.0.0.3", 3, "workstation");
  const auto ap = device("ap", "10.0.0.4", 4, "wireless_ap");
  const auto r1 = device("r1", "10.0.0.5", 5, "router");
  const auto r2 = device("r2", "10.0.0.6", 6, "router");
  const auto wlc = device("wlc", "10.0.0.7", 7, "wireless_controller");
  const auto lb = device("lb", "10.0.0.8", 8, "load_balancer");
  const auto srv = device("srv", "10.0.0.9", 9, "server");

  // Each case pairs one link's inputs with the type, colour, width, dash, label and title its edge
  // must get.
  struct Case {
    std::int64_t s, t;
    std::string si, ti, via;
    const char* type;
    const char* color;
    int width;
    bool dashes;
    const char* label;
    const char* title;
  };
  // The discovery source is shown normalised: lldp, LLDP and cdp/lldp read CDP/LLDP and manual
  // reads Manual, but MANUAL, topology, user and empty stay as given. The label is not always the
  // interface line: the sw1 to pc link has both interfaces in its title and an empty label. Links
  // to or from the missing device 4242 still become edges.
  const std::vector<Case> cases = {
      {sw1, sw2, "Gi1/0/1", "Gi1/0/24", "lldp", "uplink", "#f59e0b", 2, false, "Gi1/0/1 ↔ Gi1/0/24",
       "⬆ UPLINK\nGi1/0/1 ↔ Gi1/0/24\nDiscovered via: CDP/LLDP"},
      {sw1, pc, "Gi1/0/10", "Gi1/0/24", "LLDP", "access", "#94a3b8", 1, false, "",
       "↳ Access Link\nGi1/0/10 ↔ Gi1/0/24\nDiscovered via: CDP/LLDP"},
      {sw1, ap, "Gi1/0/2", "", "cdp/lldp", "access", "#a78bfa", 1, false, "Gi1/0/2",
       "↳ Access Link\nGi1/0/2\nDiscovered via: CDP/LLDP"},
      {primary, pc, "", "WAN", "topology", "uplink", "#3498db", 3, false, "WAN",
       "⬆ UPLINK\nWAN\nDiscovered via: topology"},
      {backup, sw1, "", "", "", "access", "#94a3b8", 1, false, "", "↳ Access Link\nDiscovered via: "},
      {backup, r1, "", "", "MANUAL", "uplink", "#22c55e", 3, false, "", "⬆ UPLINK\nDiscovered via: MANUAL"},
      {r1, r2, "", "", "manual", "uplink", "#d946ef", 1, true, "", "⬆ UPLINK\nDiscovered via: Manual"},
      {wlc, ap, "", "", "user", "uplink", "#8b5cf6", 2, false, "", "⬆ UPLINK\nDiscovered via: user"},
      {lb, srv, "", "", "lldp", "uplink", "#ec4899", 2, false, "", "⬆ UPLINK\nDiscovered via: CDP/LLDP"},
      {srv, pc, "", "", "lldp", "access", "#818cf8", 1, false, "", "↳ Access Link\nDiscovered via: CDP/LLDP"},
      {sw1, 4242, "", "", "lldp", "uplink", "#64748b", 1, false, "", "⬆ UPLINK\nDiscovered via: CDP/LLDP"},
      {4242, pc, "", "", "manual", "uplink", "#d946ef", 1, true, "", "⬆ UPLINK\nDiscovered via: Manual"},
  };
  for (const auto& c : cases) link(c.s, c.t, c.si, c.ti, c.via);

  const Json doc = getTopologyData(*store);
  // There is one edge per connection row, in insertion order, so edge k matches case k.
  ASSERT_EQ(doc["edges"].size(), cases.size());
  // Roundness cycles through five values by edge index and the curve direction alternates. The
  // comparison is exact, so the values must be exactly these doubles; for example, edge 2 is
  // curvedCW at 0.30000000000000004.
  const double roundness[] = {0.2, 0.25, 0.30000000000000004, 0.35000000000000003, 0.4};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Json& e = doc["edges"][k];
    const auto& c = cases[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(keys(e), (std::vector<std::string>{"id", "from", "to", "label", "title", "connectionType", "color",
                                                 "width", "dashes", "smooth", "font", "arrows"}));
    EXPECT_EQ(e["from"], c.s);
    EXPECT_EQ(e["to"], c.t);
    EXPECT_EQ(e["connectionType"], c.type);
    EXPECT_EQ(e["color"].dump(), std::string(R"({"color":")") + c.color +
                                     R"(","highlight":"#3498db","hover":"#3498db"})");
    EXPECT_EQ(e["width"], c.width);
    EXPECT_EQ(e["dashes"], c.dashes);
    EXPECT_EQ(e["label"], c.label);
    EXPECT_EQ(e["title"], c.title);
    EXPECT_EQ(e["smooth"]["type"], k % 2 == 0 ? "curvedCW" : "curvedCCW");
    EXPECT_EQ(e["smooth"]["roundness"].get<double>(), roundness[k % 5]);
    EXPECT_EQ(e["smooth"]["enabled"], true);
    EXPECT_EQ(e["font"].dump(), R"({"size":7,"color":"#64748b","strokeWidth":1,"strokeColor":"#ffffff"})");
    EXPECT_EQ(e["arrows"].dump(), R"({"to":{"enabled":false}})");
  }
  // The smooth object's keys come in this order.
  EXPECT_EQ(doc["edges"][2]["smooth"].dump(), R"({"enabled":true,"type":"curvedCW","roundness":0.30000000000000004})");
  // The inventory type cisco_ios with a Cisco vendor draws as a switch.
  EXPECT_EQ(byId(doc["nodes"], sw2)["deviceType"], "switch");
}

TEST_F(TopologyViewTest, ZoomViewShowsTheDeviceAndItsNeighbours) {
  const auto core = device("core", "10.0.0.1", 1, "router", "online", "cisco", 12.5, 3);
  const auto sw = device("sw", "10.0.0.2", 2, "cisco_ios", "online", "cisco");
  const auto blank = device("blank", "10.0.0.3", 3, "", "online", "");
  const auto lonely = device("lonely", "10.0.0.4", 4, "Router");
  link(core, sw, "Gi1", "Gi9");
  link(sw, core, "Gi8", "Gi2");  // the shown device's Gi2
  link(sw, core, "Gi7", "Gi1");  // the other way round naming the same interface Gi1: one row
  link(blank, core, "eth0", "Gi3");
  link(core, core, "Gi4", "Gi5");
  link(core, 999, "Gi6", "x");

  // The zoom record is the device row's columns plus a colour.
  const auto shown = getMapDeviceWithColor(*store, core);
  ASSERT_TRUE(shown);
  EXPECT_EQ(keys(*shown), (std::vector<std::string>{"id", "switch_id", "ip", "name", "device_type", "vendor",
                                                    "status", "pos_x", "pos_y", "layer", "snmp_status", "uptime",
                                                    "sys_descr", "color"}));
  // A router from vendor cisco gets #FF6B6B, while Router with no vendor and cisco_ios from cisco
  // both get #64748B.
  EXPECT_EQ((*shown)["color"], "#FF6B6B");
  EXPECT_EQ((*shown)["pos_x"], 12.5);
  EXPECT_EQ((*shown)["layer"], 3);
  EXPECT_EQ((*getMapDeviceWithColor(*store, lonely))["color"], "#64748B");
  EXPECT_EQ((*getMapDeviceWithColor(*store, sw))["color"], "#64748B");
  exec("UPDATE map_devices SET layer = NULL WHERE id = ?", {lonely});
  // A NULL layer reads back as 0.
  EXPECT_EQ((*getMapDeviceWithColor(*store, lonely))["layer"], 0);
  // An unknown id gives an empty optional, not an exception.
  EXPECT_FALSE(getMapDeviceWithColor(*store, 4242));

  auto neighbours = getConnectedDevices(*store, core);
  std::vector<std::string> seen;
  for (const auto& n : neighbours) seen.push_back(n["name"].get<std::string>() + "@" + n["connected_interface"].get<std::string>());
  std::sort(seen.begin(), seen.end());
  // connected_interface is the shown device's own interface on the link. sw appears twice because
  // its rows name core's Gi1 and Gi2, and its row naming Gi1 a second time merges into one. The
  // self-link and the link to the missing 999 add no neighbour.
  EXPECT_EQ(seen, (std::vector<std::string>{"blank@Gi3", "sw@Gi1", "sw@Gi2"}));
  for (const auto& n : neighbours) {
    EXPECT_EQ(keys(n), (std::vector<std::string>{"id", "ip", "name", "device_type", "vendor", "status",
                                                 "connected_interface", "switch_id", "icon"}));
    // The icon follows the drawn type: sw keeps device_type cisco_ios but gets the switch icon,
    // and blank, with an empty type, gets the unknown icon.
    if (n["name"] == "sw") {
      EXPECT_EQ(n["device_type"], "cisco_ios");
      EXPECT_EQ(n["icon"], getDeviceIcon("switch"));
    } else {
      EXPECT_EQ(n["icon"], getDeviceIcon("unknown"));
    }
  }
  // Seen from sw, its neighbour core draws as a router.
  EXPECT_EQ(getConnectedDevices(*store, sw).front()["icon"], getDeviceIcon("router"));
  EXPECT_TRUE(getConnectedDevices(*store, lonely).empty());
  EXPECT_TRUE(getConnectedDevices(*store, 4242).empty());
  exec("DROP TABLE device_connections");
  // Without connections the neighbour list is empty rather than an error; without map_devices,
  // getMapDeviceWithColor throws.
  EXPECT_TRUE(getConnectedDevices(*store, core).empty());
  exec("DROP TABLE map_devices");
  EXPECT_THROW(getMapDeviceWithColor(*store, core), util::DbError);
}
