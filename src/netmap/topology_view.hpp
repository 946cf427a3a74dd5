// The documents the map pages draw: the map view (every map device as a node, every link as
// an edge, with the graph view's display settings) and the zoom view of one device with its
// directly linked neighbours.
//
// Contract: the map view is built afresh from getAllMapDevices and getAllConnections on
// every call, writes nothing and caches nothing; each store read takes the lock by itself,
// so the document is not a snapshot (an edge may name a device missing from the nodes: it
// keeps the plain style). Keys and their order are an external format:
//   document {"nodes", "edges"};
//   node: "id", "label", "title", "shape", "image", "size", "level", "x", "y", "physics",
//         "deviceType", "device_type", "ip", "status", "switchId", "switch_id",
//         "borderWidth", "color", "connected_device_count";
//   edge: "id", "from", "to", "label", "title", "connectionType", "color", "width",
//         "dashes", "smooth", "font", "arrows".
// Internet nodes are the map devices with switch_id -1 (primary) and -2 (backup).
//
// MapDeviceZoomRow: "id", "switch_id", "ip", "name", "device_type", "vendor", "status",
// "pos_x", "pos_y", "layer" (default 0), "snmp_status", "uptime", "sys_descr", "color".
// ConnectedDeviceRow: "id", "ip", "name", "device_type", "vendor", "status",
// "connected_interface" (the shown device's own interface), "switch_id", "icon".
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

// A database error of the two list reads reaches the caller; no partial document.
util::Json getTopologyData(NetMapDatabase& store);
// Hops from the nearest Internet node (or from the first device when there is none),
// links counted both ways; 99 for a device no walk reaches. Pure.
std::unordered_map<std::int64_t, std::int64_t> computeNodeLevels(const std::vector<util::Json>& devices,
                                                                 const std::vector<util::Json>& connections);
// Other map devices sharing a link with the device, either direction, each once; 0 on error.
std::int64_t countConnectedDevices(NetMapDatabase& store, std::int64_t deviceId);

// Absent when no map device has the id; a database error reaches the caller.
std::optional<util::Json> getMapDeviceWithColor(NetMapDatabase& store, std::int64_t id);
// Never fails: on an error, the rows read so far.
std::vector<util::Json> getConnectedDevices(NetMapDatabase& store, std::int64_t id);

}  // namespace netmap
