// Merging the devices that a ping sweep or an ARP discovery reported into the discovered
// devices, with the vendor and category taken from the script's fields, the MAC prefix table
// (oui_category_table.cpp) and keywords of the host name.
//
// Contract: processScanResults decides per element whether its address is new, stored but
// incomplete (no known vendor, host name or MAC) or complete, and writes through
// upsertDiscoveredDevice alone; it never links a device to a map device and logs nothing.
// No lock of its own: each store operation takes the store's lock for itself. A database
// error of a look-up ends the import and reaches the caller (earlier rows stay written); a
// write that fails is counted under failedDevices, not as new, updated or skipped.
// The classifiers are pure and thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

enum DeviceCategory {
  dcUnknown,
  dcComputer,
  dcPhone,
  dcPrinter,
  dcCamera,
  dcVideoConference,
  dcAccessPoint,
  dcIot,
  dcServer,
  dcNetworkDevice,
};

std::string deviceCategoryText(DeviceCategory category);

struct OuiCategoryEntry {
  std::string_view oui;  // "00:00:0c"
  std::string_view vendor;
  DeviceCategory category;
};
std::span<const OuiCategoryEntry> ouiCategoryTable();

// ("Unknown", dcUnknown) when the MAC is shorter than 8 characters, has fewer than three
// ":"/"-"/"." separated parts, or its first three parts are not a key of the table.
std::pair<std::string, DeviceCategory> classifyByMacOui(std::string_view mac);
DeviceCategory categoryFromHostname(std::string_view hostname);

struct ScanImportCounts {
  std::int64_t newDevices = 0;
  std::int64_t updatedDevices = 0;
  std::int64_t skippedDevices = 0;
  std::int64_t failedDevices = 0;  // the write was refused by the database
};

// `devices`: the elements of the scanner reply's "devices" array; `method`: "ping" or "arp".
ScanImportCounts processScanResults(NetMapDatabase& store, const util::Json& devices, const std::string& method);

}  // namespace netmap
