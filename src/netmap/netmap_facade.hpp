// The thin layer through which start-up, the inventory routes and the map's routes reach
// the process's network-map store (globalNetMapDb).
//
// Contract: each operation tests that the store is open and hands the call to one store
// operation; while it is not open (netmap.db could not be opened at start-up) it answers a
// neutral value or a warning line instead, so the dashboard runs on without a map. Nothing
// retries the opening. No state of its own; thread-safe as the store is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/json_fwd.hpp"

namespace netmap {

// Opens netmap.db at its default place and publishes it; false (silently) when it cannot
// be opened, leaving any earlier store published.
bool initNetMap();
void syncNetMapDevices(const std::string& switchesPath);
// Keeps one inventory device's map device in step after the inventory added or changed it
// (switches.db of the data folder). Does nothing while the store is not open.
void syncNetMapDevice(std::int64_t switchId);

void startDiscoverySession(const std::string& sessionId);
void reportDiscoveryProgress(const std::string& sessionId, std::int64_t progress, const std::string& stage,
                             const std::string& message);
void finishDiscoverySession(const std::string& sessionId, bool success);
bool setDevicePosition(std::int64_t deviceId, double x, double y);

// Removal of an inventory device's map device by its inventory id, then by its address.
// Errors are printed, never passed on.
void removeFromNetMap(std::int64_t switchId);
bool removeFromNetMapByIp(const std::string& ip);

// The map view document; without a store {"nodes": [], "edges": []}. A database error
// reaches the caller.
util::Json getTopologyJson();
// The store's nine counts; without a store {"total_devices": 0, "online": 0, "offline": 0,
// "connections": 0}. A database error reaches the caller.
util::Json getMapStatisticsJson();
std::optional<util::Json> getDiscoveryStatus();

}  // namespace netmap
