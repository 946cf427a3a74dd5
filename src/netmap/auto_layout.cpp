/*
 * Computes and stores canvas positions for map devices. computeAutoLayout sorts each device into
 * one of seven rows by the layer of its detected type and spreads each row across 840 units;
 * applyAutoLayout saves those positions. buildTopology replaces the links marked "topology" with
 * links from the Internet nodes through the Internet devices to the core switches, rebuilds the
 * LLDP links, then calls layoutForRoles, which puts the role devices on three fixed rows and all
 * remaining devices on a fourth. Each entry point that fetches globalNetMapDb itself returns
 * without effect when there is no store.
 */
#include "netmap/auto_layout.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "netmap/connections.hpp"
#include "netmap/device_type.hpp"
#include "netmap/lldp_links.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/topology_config.hpp"
#include "util/json.hpp"

namespace netmap {
namespace {

// The row width is cut into n+1 equal gaps for n devices.
constexpr double kWidth = 840.0;
// Rows sit at y = layer*84 + 35: layer 0 at 35, layer 3 at 287, layer 6 at 539.
constexpr double kRowHeight = 84.0;
constexpr double kTop = 35.0;
// layerForDeviceType returns 0 to 6, so its result always indexes one of these seven rows; no type
// maps to 4, so that row stays empty and is skipped.
constexpr std::int64_t kLayers = 7;

// A missing or non-string field reads as "", so type detection gets empty text instead of a thrown
// error.
std::string textOf(const util::Json& row, const char* key) {
  const auto found = row.find(key);
  return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing or non-integer id reads as 0.
std::int64_t idOf(const util::Json& row) {
  const auto found = row.find("id");
  return found != row.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// Places the devices along one row, evenly spread.
void spread(std::vector<LayoutPosition>& out, const std::vector<std::int64_t>& ids, double y) {
  // With 3 devices the step is 840/4 = 210, giving x = 210, 420, 630; a single device lands at
  // 420, the middle.
  const double step = kWidth / static_cast<double>(ids.size() + 1);
  for (std::size_t k = 0; k < ids.size(); ++k) out.push_back({ids[k], step * static_cast<double>(k + 1), y});
}

// A pair of role devices on one row: the first alone in the middle, or both at a third.
void placePair(NetMapDatabase& store, std::int64_t first, std::int64_t second, double y) {
  // Without a valid first device nothing is placed, even when a second one is given.
  if (first <= 0) return;
  if (second > 0) {
    // 280 and 560 are the thirds of 840 and 420 its middle; the y values passed by layoutForRoles
    // (35, 119, 203) match rows 0, 1 and 2 of the automatic layout.
    saveDevicePosition(store, first, 280.0, y);
    saveDevicePosition(store, second, 560.0, y);
  } else {
    saveDevicePosition(store, first, 420.0, y);
  }
}

}  // namespace

std::int64_t layerForDeviceType(std::string_view deviceType) {
  std::string lower(deviceType);
  // Each char is cast to unsigned char first because std::tolower on a negative char value is
  // undefined.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "internet" || lower == "cloud") return 0;
  if (lower == "router") return 1;
  if (lower == "firewall") return 2;
  if (lower == "switch") return 3;
  if (lower == "wireless_ap") return 5;
  return 6;
}

std::vector<LayoutPosition> computeAutoLayout(NetMapDatabase& store) {
  std::array<std::vector<std::int64_t>, kLayers> layers;
  for (const auto& row : getAllMapDevices(store)) {
    // The stored type, vendor and system description together decide the type, so a row with an
    // empty device_type can still get a specific layer.
    const auto type = detectDeviceType(textOf(row, "device_type"), textOf(row, "vendor"), textOf(row, "sys_descr"));
    layers[static_cast<std::size_t>(layerForDeviceType(type))].push_back(idOf(row));
  }
  std::vector<LayoutPosition> positions;
  for (std::int64_t layer = 0; layer < kLayers; ++layer) {
    const auto& ids = layers[static_cast<std::size_t>(layer)];
    // Empty rows produce no positions; rows come out in layer order, and devices within a row in
    // the order getAllMapDevices returns them.
    if (!ids.empty()) spread(positions, ids, static_cast<double>(layer) * kRowHeight + kTop);
  }
  return positions;
}

std::vector<LayoutPosition> computeAutoLayout() {
  auto store = globalNetMapDb();
  return store ? computeAutoLayout(*store) : std::vector<LayoutPosition>{};
}

void applyAutoLayout() {
  auto store = globalNetMapDb();
  if (!store) return;
  // Each position is saved on its own, so a failure partway leaves the earlier ones written.
  for (const auto& p : computeAutoLayout(*store)) saveDevicePosition(*store, p.deviceId, p.x, p.y);
}

void buildTopology(std::int64_t internetDeviceId, std::int64_t coreSwitchId, std::int64_t backupCoreId,
                   std::int64_t secondaryInternetDeviceId) {
  auto store = globalNetMapDb();
  if (!store) return;
  auto& s = *store;
  // Old role links are deleted first so a rebuild with different roles leaves no stale ones; links
  // with any other discovered_via stay.
  clearTopologyConnections(s);
  const std::int64_t primaryCloud = ensureInternetNode(s, false);
  // When the primary node cannot be created, the build stops here, after the role links have
  // already been cleared.
  if (primaryCloud <= 0) return;
  const bool internet = internetDeviceId > 0;
  const bool core = coreSwitchId > 0;
  const bool backupCore = backupCoreId > 0;
  if (internet) addConnection(s, primaryCloud, internetDeviceId, "WAN", "Primary", "wan", "topology");
  // Stays 0 unless a backup Internet device is given and its node is created, in which case
  // layoutForRoles places the primary cloud alone in the middle.
  std::int64_t backupCloud = 0;
  if (secondaryInternetDeviceId > 0) {
    backupCloud = ensureInternetNode(s, true);
    if (backupCloud > 0) {
      addConnection(s, backupCloud, secondaryInternetDeviceId, "WAN", "Backup", "wan", "topology");
      // The inequality checks skip links from a device to itself; addConnection would also refuse
      // those and return 0.
      if (core && coreSwitchId != secondaryInternetDeviceId)
        addConnection(s, secondaryInternetDeviceId, coreSwitchId, "LAN", "Uplink", "ethernet", "topology");
      if (backupCore && backupCoreId != secondaryInternetDeviceId)
        addConnection(s, secondaryInternetDeviceId, backupCoreId, "LAN2", "Uplink", "ethernet", "topology");
    }
  }
  if (internet && core && internetDeviceId != coreSwitchId)
    addConnection(s, internetDeviceId, coreSwitchId, "LAN", "Uplink", "ethernet", "topology");
  // The primary Internet device gets a LAN2 uplink to the backup core only when a core switch is
  // also set.
  if (core && backupCore && internet && internetDeviceId != backupCoreId)
    addConnection(s, internetDeviceId, backupCoreId, "LAN2", "Uplink", "ethernet", "topology");
  if (core && backupCore) addConnection(s, coreSwitchId, backupCoreId, "Stack", "Stack", "stack", "topology");
  buildConnectionsFromLldp();
  // The cloud ids created above are passed on, so the clouds get the top row.
  layoutForRoles(primaryCloud, internetDeviceId, coreSwitchId, backupCoreId, backupCloud, secondaryInternetDeviceId);
}

void layoutForRoles(std::int64_t primaryCloudId, std::int64_t internetDeviceId, std::int64_t coreSwitchId,
                    std::int64_t backupCoreId, std::int64_t backupCloudId, std::int64_t secondaryInternetDeviceId) {
  auto store = globalNetMapDb();
  if (!store) return;
  auto& s = *store;
  placePair(s, primaryCloudId, backupCloudId, 35.0);
  placePair(s, internetDeviceId, secondaryInternetDeviceId, 119.0);
  placePair(s, coreSwitchId, backupCoreId, 203.0);
  // Every role id, including 0 for an unset role, is kept out of the bottom row; a device whose id
  // reads as 0 is therefore left out as well.
  const std::array<std::int64_t, 6> roles{primaryCloudId, internetDeviceId, coreSwitchId,
                                          backupCoreId,   backupCloudId,    secondaryInternetDeviceId};
  std::vector<std::int64_t> others;
  for (const auto& row : getAllMapDevices(s)) {
    const auto id = idOf(row);
    if (std::find(roles.begin(), roles.end(), id) == roles.end()) others.push_back(id);
  }
  std::vector<LayoutPosition> bottom;
  // The bottom row at 287 is the same height as row 3 of the automatic layout.
  if (!others.empty()) spread(bottom, others, 287.0);
  for (const auto& p : bottom) saveDevicePosition(s, p.deviceId, p.x, p.y);
}

}  // namespace netmap
