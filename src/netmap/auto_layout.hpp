// Places the map's devices on the canvas: the automatic layout (seven rows by device type,
// each row spread evenly over 840 units) and the role topology (the Internet clouds, the
// Internet devices and the core switches on fixed places with the links between them, every
// other device along the bottom row).
//
// Contract: both work on the process's store (globalNetMapDb) and do nothing without one.
// Positions are saved one device at a time, unrounded; a position or link the store refuses
// is skipped. There is no transaction around a layout or a build: a database error of the
// device list or of the link rebuild ends the operation and reaches the caller, and what was
// written before it stays. Runs on the caller's thread; no lock of its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "netmap/netmap_database.hpp"

namespace netmap {

struct LayoutPosition {
  std::int64_t deviceId = 0;
  double x = 0.0;
  double y = 0.0;
};

// 0 internet/cloud, 1 router, 2 firewall, 3 switch, 5 wireless_ap, 6 anything else (case ignored).
std::int64_t layerForDeviceType(std::string_view deviceType);

// Row by row, within a row in name order: the k-th of n at 840/(n+1)*k, y = layer*84 + 35.
std::vector<LayoutPosition> computeAutoLayout(NetMapDatabase& store);
std::vector<LayoutPosition> computeAutoLayout();
void applyAutoLayout();

// Role ids are map device ids; 0 or less names no device.
void buildTopology(std::int64_t internetDeviceId, std::int64_t coreSwitchId, std::int64_t backupCoreId,
                   std::int64_t secondaryInternetDeviceId);
void layoutForRoles(std::int64_t primaryCloudId, std::int64_t internetDeviceId, std::int64_t coreSwitchId,
                    std::int64_t backupCoreId, std::int64_t backupCloudId, std::int64_t secondaryInternetDeviceId);

}  // namespace netmap
