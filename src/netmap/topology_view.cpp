/*
 * Turns the map devices and links into the node and edge document that the graph view draws, and
 * reads one device with its neighbours for the zoom view. getTopologyData reads the device and
 * connection lists once and ranks devices by hop distance with computeNodeLevels. It then builds
 * each node with buildNode and each edge with buildEdge. Edge styling needs each end's switch id
 * and detected type, which are collected into a map keyed by device id before the edge loop.
 * Colours, sizes and texts are fixed tables in this file; device types come from detectDeviceType,
 * except that Internet nodes are drawn as "cloud".
 */
#include "netmap/topology_view.hpp"

#include <deque>
#include <unordered_set>

#include "netmap/connections.hpp"
#include "netmap/device_type.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/store_guard.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
using util::consoleLine;
using util::Json;

// Map devices with switch_id -1 or -2 stand for the primary and backup Internet links rather than
// real devices.
bool isInternetNode(std::int64_t switchId) { return switchId == -1 || switchId == -2; }

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// The match ignores case: "ONLINE" is green, "Offline" is red, and anything else, including an
// empty status, is grey.
std::string statusColor(const std::string& status) {
  const std::string folded = util::toLower(status);
  if (folded == "online") return "#22c55e";
  if (folded == "offline") return "#ef4444";
  return "#94a3b8";
}

// Routers, switches and firewalls draw at 77; controllers, servers and balancers at 74; other
// types at 70. Internet nodes skip this table and use 42.
std::int64_t nodeSize(const std::string& type) {
  if (type == "router" || type == "switch" || type == "firewall") return 77;
  if (type == "wireless_controller" || type == "server" || type == "load_balancer") return 74;
  return 70;
}

Json borderColor(const std::string& border) {
  return {{"border", border}, {"highlight", {{"border", "#3b82f6"}}}, {"hover", {{"border", "#3b82f6"}}}};
}

// level comes from computeNodeLevels. Missing keys fall back to 0 or empty, so a device row
// without switch_id is drawn as an ordinary, non-Internet node.
Json buildNode(NetMapDatabase& store, const Json& d, std::int64_t level) {
  const std::int64_t id = d.value("id", std::int64_t{0});
  const std::int64_t switchId = d.value("switch_id", std::int64_t{0});
  const std::string ip = d.value("ip", ""), name = d.value("name", ""), vendor = d.value("vendor", "");
  const std::string status = d.value("status", ""), uptime = d.value("uptime", "");
  const double x = d.value("pos_x", 0.0), y = d.value("pos_y", 0.0);
  const bool internet = isInternetNode(switchId);
  const std::string type =
      internet ? "cloud" : detectDeviceType(d.value("device_type", ""), vendor, d.value("sys_descr", ""));

  std::string label, title;
  // Internet nodes get no label and a fixed tooltip; -1 reads Primary and the other Internet id
  // (-2) reads Backup.
  if (internet) {
    title = switchId == -1 ? "Internet\nPrimary Connection" : "Internet\nBackup Connection";
  } else {
    label = name;
    if (!ip.empty() && ip != "0.0.0.0") label += "\n" + ip;
    std::vector<std::string> lines = {name, ip};
    if (!vendor.empty() && vendor != "unknown") lines.push_back(vendor);
    lines.push_back("Type: " + type);
    lines.push_back("Status: " + status);
    if (!uptime.empty() && uptime != "-") lines.push_back("Uptime: " + uptime);
    title = joinLines(lines);
  }

  Json node = Json::object();
  node["id"] = id;
  node["label"] = label;
  node["title"] = title;
  node["shape"] = "image";
  node["image"] = getDeviceIcon(type);
  node["size"] = internet ? 42 : nodeSize(type);
  node["level"] = level;
  node["x"] = x;
  node["y"] = y;
  // Physics is on only for a node at exactly (0, 0); a node at (0, 15) gets physics false and is
  // placed at its stored coordinates.
  node["physics"] = x == 0.0 && y == 0.0;
  node["deviceType"] = type;
  node["device_type"] = type;
  node["ip"] = ip;
  node["status"] = status;
  node["switchId"] = switchId;
  node["switch_id"] = switchId;
  node["borderWidth"] = 0;
  node["color"] = borderColor(statusColor(status));
  // Only devices with switch_id > 0 run the count query; Internet nodes and devices with switch_id
  // 0 show 0.
  node["connected_device_count"] = switchId > 0 ? countConnectedDevices(store, id) : 0;
  return node;
}

struct EndInfo {
  std::int64_t switchId = 0;
  std::string type;  // detected, also for an Internet node
};

struct EdgeStyle {
  std::string connectionType;
  std::string color;
  int width = 1;
};

// The rules are tried in order and the first match wins, so a router-to-switch link is the green
// uplink, not the orange switch-to-switch style. An end missing from the device list gets the
// plain grey uplink.
EdgeStyle edgeStyle(const EndInfo* a, const EndInfo* b) {
  if (a == nullptr || b == nullptr) return {"uplink", "#64748b", 1};
  auto either = [&](std::string_view type) { return a->type == type || b->type == type; };
  // Only the primary Internet end (-1) gets the thick blue style; a backup end (-2) is styled by
  // its detected device type, like any other device.
  if (a->switchId == -1 || b->switchId == -1) return {"uplink", "#3498db", 3};
  if (either("router") || either("firewall")) return {"uplink", "#22c55e", 3};
  if (either("wireless_controller")) return {"uplink", "#8b5cf6", 2};
  if (a->type == "switch" && b->type == "switch") return {"uplink", "#f59e0b", 2};
  if (either("load_balancer")) return {"uplink", "#ec4899", 2};
  if (either("wireless_ap")) return {"access", "#a78bfa", 1};
  if (either("server")) return {"access", "#818cf8", 1};
  return {"access", "#94a3b8", 1};
}

std::string discoveryText(const std::string& via) {
  const std::string folded = util::toLower(via);
  // Only the LLDP/CDP spellings ignore case; "manual" must be lowercase, and any other value,
  // including empty, is shown as stored.
  if (folded == "lldp" || folded == "cdp" || folded == "lldp/cdp" || folded == "cdp/lldp") return "CDP/LLDP";
  if (via == "manual") return "Manual";
  return via;
}

Json buildEdge(const Json& c, std::size_t k, const std::unordered_map<std::int64_t, EndInfo>& ends) {
  const std::int64_t from = c.value("source_device_id", std::int64_t{0});
  const std::int64_t to = c.value("target_device_id", std::int64_t{0});
  const std::string s = c.value("source_interface", ""), t = c.value("target_interface", "");
  const std::string via = c.value("discovered_via", "");
  std::string interfaces;
  // With both interfaces known the text reads "Gi0/1 ↔ Gi0/2"; with one known, that one alone;
  // with none, it is empty and the tooltip skips the line.
  if (!s.empty() && !t.empty()) {
    interfaces = s + " \u2194 " + t;
  } else {
    interfaces = s.empty() ? t : s;
  }

  const auto fromEnd = ends.find(from), toEnd = ends.find(to);
  EdgeStyle style = edgeStyle(fromEnd == ends.end() ? nullptr : &fromEnd->second,
                              toEnd == ends.end() ? nullptr : &toEnd->second);
  const bool manual = via == "manual";
  // A manual link keeps the connection type chosen above but is drawn magenta, width 1 and dashed.
  if (manual) {
    style.color = "#d946ef";
    style.width = 1;
  }

  std::vector<std::string> lines = {style.connectionType == "uplink" ? "\u2B06 UPLINK" : "\u21B3 Access Link"};
  if (!interfaces.empty()) lines.push_back(interfaces);
  lines.push_back("Discovered via: " + discoveryText(via));

  Json edge = Json::object();
  edge["id"] = c.value("id", std::int64_t{0});
  edge["from"] = from;
  edge["to"] = to;
  // The size counts bytes, and the arrow takes 3: "Gi1/0/1 ↔ Gi1/0/2" is 19 bytes and is shown,
  // while anything over 20 appears only in the tooltip.
  edge["label"] = interfaces.size() <= 20 ? interfaces : std::string();
  edge["title"] = joinLines(lines);
  edge["connectionType"] = style.connectionType;
  edge["color"] = {{"color", style.color}, {"highlight", "#3498db"}, {"hover", "#3498db"}};
  edge["width"] = style.width;
  edge["dashes"] = manual;
  // Even positions curve clockwise and odd ones counter-clockwise, and roundness cycles 0.2, 0.25
  // … 0.4 every five edges; k = 7 gives curvedCCW with 0.3.
  edge["smooth"] = {{"enabled", true},
                    {"type", k % 2 == 0 ? "curvedCW" : "curvedCCW"},
                    {"roundness", static_cast<double>(k % 5) * 0.05 + 0.2}};
  edge["font"] = {{"size", 7}, {"color", "#64748b"}, {"strokeWidth", 1}, {"strokeColor", "#ffffff"}};
  edge["arrows"] = {{"to", {{"enabled", false}}}};
  return edge;
}
}  // namespace

// A breadth-first walk seeded with every Internet node at level 0. Because emplace keeps the first
// level set, and the walk reaches nearer devices first, each device gets its distance to the
// nearest seed; a duplicate id is seeded once.
std::unordered_map<std::int64_t, std::int64_t> computeNodeLevels(const std::vector<Json>& devices,
                                                                 const std::vector<Json>& connections) {
  std::unordered_map<std::int64_t, std::int64_t> levels;
  std::deque<std::int64_t> queue;
  for (const auto& d : devices) {
    if (!isInternetNode(d.value("switch_id", std::int64_t{0}))) continue;
    const std::int64_t id = d.value("id", std::int64_t{0});
    if (levels.emplace(id, 0).second) queue.push_back(id);
  }
  // With no Internet node, the first listed device becomes the only root; with no devices the
  // result stays empty.
  if (queue.empty() && !devices.empty()) {
    const std::int64_t id = devices.front().value("id", std::int64_t{0});
    levels.emplace(id, 0);
    queue.push_back(id);
  }
  // Each link is entered both ways, so the direction stored in device_connections has no effect on
  // levels. Link ends that are not listed devices still get levels and are walked through.
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> neighbours;
  for (const auto& c : connections) {
    const std::int64_t s = c.value("source_device_id", std::int64_t{0});
    const std::int64_t t = c.value("target_device_id", std::int64_t{0});
    neighbours[s].push_back(t);
    neighbours[t].push_back(s);
  }
  while (!queue.empty()) {
    const std::int64_t id = queue.front();
    queue.pop_front();
    const auto found = neighbours.find(id);
    if (found == neighbours.end()) continue;
    const std::int64_t next = levels[id] + 1;
    for (const std::int64_t other : found->second) {
      if (levels.emplace(other, next).second) queue.push_back(other);
    }
  }
  // Devices the walk did not reach get 99, while reached ones keep their level; for Internet 1 – 2
  // – 3 plus an isolated 4 the levels are 0, 1, 2 and 99.
  for (const auto& d : devices) levels.emplace(d.value("id", std::int64_t{0}), 99);
  return levels;
}

// DISTINCT makes two links to the same neighbour count once, and m.id != ? keeps a self-link from
// counting at all.
std::int64_t countConnectedDevices(NetMapDatabase& store, std::int64_t deviceId) {
  return detail::guarded(store, "", std::int64_t{0}, [&] {
    auto row = store.db.prepare(
        "SELECT COUNT(DISTINCT m.id) FROM map_devices m INNER JOIN device_connections dc "
        "ON (dc.source_device_id = m.id AND dc.target_device_id = ?) "
        "OR (dc.target_device_id = m.id AND dc.source_device_id = ?) WHERE m.id != ?");
    row.bind(1, deviceId).bind(2, deviceId).bind(3, deviceId);
    return row.step() ? util::cellInt(row, 0, 0) : std::int64_t{0};
  });
}

Json getTopologyData(NetMapDatabase& store) {
  consoleLine("[NetMap DB] getTopologyData: Building topology...");
  const auto devices = getAllMapDevices(store);
  const auto connections = getAllConnections(store);
  consoleLine("[NetMap DB] getTopologyData: Retrieved " + std::to_string(devices.size()) + " devices and " +
              std::to_string(connections.size()) + " connections");
  const auto levels = computeNodeLevels(devices, connections);

  Json document = Json::object();
  document["nodes"] = Json::array();
  document["edges"] = Json::array();
  for (const auto& d : devices) {
    // levels.at cannot throw here, because computeNodeLevels gives every listed device id a level.
    document["nodes"].push_back(buildNode(store, d, levels.at(d.value("id", std::int64_t{0}))));
  }
  // The type is detected again here rather than taken from the nodes, so an Internet end carries
  // its detected type rather than "cloud".
  std::unordered_map<std::int64_t, EndInfo> ends;
  for (const auto& d : devices) {
    ends.emplace(d.value("id", std::int64_t{0}),
                 EndInfo{d.value("switch_id", std::int64_t{0}),
                         detectDeviceType(d.value("device_type", ""), d.value("vendor", ""),
                                          d.value("sys_descr", ""))});
  }
  for (std::size_t k = 0; k < connections.size(); ++k) {
    document["edges"].push_back(buildEdge(connections[k], k, ends));
  }
  return document;
}

std::optional<Json> getMapDeviceWithColor(NetMapDatabase& store, std::int64_t id) {
  std::lock_guard hold(store.lock);
  auto row = store.db.prepare(
      "SELECT id, switch_id, ip, name, device_type, vendor, status, pos_x, pos_y, layer, snmp_status, uptime, "
      "sys_descr FROM map_devices WHERE id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  const util::NamedCells c(row);
  Json device = Json::object();
  device["id"] = c.integer("id", 0);
  device["switch_id"] = c.integer("switch_id", 0);
  for (auto key : {"ip", "name", "device_type", "vendor", "status"}) device[key] = c.text(key);
  device["pos_x"] = c.real("pos_x", 0.0);
  device["pos_y"] = c.real("pos_y", 0.0);
  device["layer"] = c.integer("layer", 0);
  for (auto key : {"snmp_status", "uptime", "sys_descr"}) device[key] = c.text(key);
  // The colour is taken from the stored device_type, not from the detected type that buildNode
  // uses.
  device["color"] = getDeviceColor(device["device_type"].get<std::string>());
  return device;
}

std::vector<Json> getConnectedDevices(NetMapDatabase& store, std::int64_t id) {
  std::vector<Json> list;
  detail::guardedVoid(store, "", [&] {
    // UNION covers both link directions and drops identical rows, but a neighbour linked through
    // two different interfaces appears once per interface. connected_interface is always the
    // interface on the shown device's side.
    auto rows = store.db.prepare(
        "SELECT m.id, m.ip, m.name, m.device_type, m.vendor, m.status, dc.target_interface as connected_interface, "
        "m.switch_id FROM map_devices m INNER JOIN device_connections dc ON dc.source_device_id = m.id "
        "WHERE dc.target_device_id = ? AND m.id != ? "
        "UNION "
        "SELECT m.id, m.ip, m.name, m.device_type, m.vendor, m.status, dc.source_interface as connected_interface, "
        "m.switch_id FROM map_devices m INNER JOIN device_connections dc ON dc.target_device_id = m.id "
        "WHERE dc.source_device_id = ? AND m.id != ?");
    // All four placeholders take the same id.
    for (int i = 1; i <= 4; ++i) rows.bind(i, id);
    const util::NamedCells c(rows);
    while (rows.step()) {
      const std::string type = c.text("device_type"), vendor = c.text("vendor");
      Json row = Json::object();
      row["id"] = c.integer("id", 0);
      row["ip"] = c.text("ip");
      row["name"] = c.text("name");
      row["device_type"] = type;
      row["vendor"] = vendor;
      row["status"] = c.text("status");
      row["connected_interface"] = c.text("connected_interface");
      row["switch_id"] = c.integer("switch_id", 0);
      // The type is detected with an empty sys_descr here, so this icon can differ from the node
      // icon, which uses sys_descr.
      row["icon"] = getDeviceIcon(detectDeviceType(type, vendor, ""));
      list.push_back(std::move(row));
    }
  });
  return list;
}

}  // namespace netmap
