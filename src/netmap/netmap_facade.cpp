/*
 * Routes each network-map call to the published store. Every wrapper fetches globalNetMapDb() once
 * and keeps that shared pointer for the whole call, so a later republish cannot free the store
 * mid-operation. While the slot is empty, each wrapper falls back to a neutral answer. initNetMap
 * must run first; until it publishes a store, syncs, progress reports and position saves do
 * nothing, removals print a warning, and the read routes return empty documents.
 */
#include "netmap/netmap_facade.hpp"

#include "netmap/device_removal.hpp"
#include "netmap/discovery_progress.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/map_statistics.hpp"
#include "netmap/netmap_database.hpp"
#include "netmap/topology_config.hpp"
#include "netmap/topology_view.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/json.hpp"

namespace netmap {

bool initNetMap() {
  try {
    // newNetMapDatabase("") resolves the default path and throws on a failed schema step, so the
    // slot is only assigned a store that opened.
    setGlobalNetMapDb(newNetMapDatabase(""));
  } catch (const std::exception&) {
    return false;
  }
  // Answers by re-reading the slot rather than by the pointer just passed in.
  return globalNetMapDb() != nullptr;
}

void syncNetMapDevices(const std::string& switchesPath) {
  if (auto store = globalNetMapDb()) syncAllDevices(*store, switchesPath);
}

void syncNetMapDevice(std::int64_t switchId) {
  // The inventory path comes from the data folder here, while syncNetMapDevices is handed its path
  // by the caller.
  if (auto store = globalNetMapDb()) syncMapDevice(*store, shared::switchesDbPath().string(), switchId);
}

void startDiscoverySession(const std::string& sessionId) {
  if (auto store = globalNetMapDb()) startDiscoveryProgress(*store, sessionId);
}

void reportDiscoveryProgress(const std::string& sessionId, std::int64_t progress, const std::string& stage,
                             const std::string& message) {
  if (auto store = globalNetMapDb()) updateDiscoveryProgress(*store, sessionId, progress, stage, message);
}

void finishDiscoverySession(const std::string& sessionId, bool success) {
  if (auto store = globalNetMapDb()) completeDiscoveryProgress(*store, sessionId, success);
}

bool setDevicePosition(std::int64_t deviceId, double x, double y) {
  auto store = globalNetMapDb();
  // Short-circuits: without a store nothing is saved and false is returned.
  return store && saveDevicePosition(*store, deviceId, x, y);
}

void removeFromNetMap(std::int64_t switchId) {
  auto store = globalNetMapDb();
  if (!store) {
    util::consoleLine("[NetMap] ⚠️  NetMap database not initialized, cannot remove device");
    return;
  }
  // Any std::exception from the removal is printed here and not passed on.
  try {
    removeDeviceFromTopology(*store, switchId);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[NetMap] ❌ Error removing device from topology: ") + e.what());
  }
}

bool removeFromNetMapByIp(const std::string& ip) {
  auto store = globalNetMapDb();
  if (!store) {
    util::consoleLine("[NetMap] ⚠️  NetMap database not initialized, cannot remove device by IP");
    return false;
  }
  try {
    return removeDeviceFromTopologyByIp(*store, ip);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[NetMap] ❌ Error removing device from topology by IP: ") + e.what());
    // A removal that throws answers false.
    return false;
  }
}

util::Json getTopologyJson() {
  if (auto store = globalNetMapDb()) return getTopologyData(*store);
  // The fallback has the same two keys as a real topology document, both empty arrays.
  util::Json empty = util::Json::object();
  empty["nodes"] = util::Json::array();
  empty["edges"] = util::Json::array();
  return empty;
}

util::Json getMapStatisticsJson() {
  if (auto store = globalNetMapDb()) return getMapStatistics(*store);
  util::Json empty = util::Json::object();
  // Only these four of the store's counts are given, each as zero.
  for (const char* key : {"total_devices", "online", "offline", "connections"}) empty[key] = 0;
  return empty;
}

std::optional<util::Json> getDiscoveryStatus() {
  // Without a store the answer is nullopt.
  if (auto store = globalNetMapDb()) return getRunningDiscovery(*store);
  return std::nullopt;
}

}  // namespace netmap
