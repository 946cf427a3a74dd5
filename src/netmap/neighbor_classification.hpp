// Whether a neighbour that a device reports over LLDP/CDP is network gear or an end device,
// and what kind of end device, from the texts of the report and from MAC addresses.
//
// Texts are case-folded in ASCII only and keywords matched as plain substrings; lists are
// tried in a fixed order and the first hit decides (neighbor_classification_table.cpp
// holds the lists). A discovered device's hostname stands where a report has its device
// identifier. All pure and thread-safe; empty input gives false, "" or "unknown".
#pragma once

#include <string>
#include <string_view>

namespace netmap {

// True when the platform has a keyword of the gear list, or the identifier one of the
// model-name or role-word lists.
bool isNetworkDevice(std::string_view platform, std::string_view deviceId);
// A MAC in "AA:BB:CC:DD:EE:FF" form from a Cisco phone name (SEP...), an Axis name
// (AXIS-...) or a MAC written with "-", ":" or "."; "" when none.
std::string extractMacFromDeviceId(std::string_view deviceId);
// "phone", "camera", "ap", "printer", "server", "iot" or "unknown".
std::string categoryFromPlatform(std::string_view platform, std::string_view deviceId);
// The categories that stay end devices even with a network vendor's MAC: "ap", "camera",
// "phone" (any case; "access_point" is not one of them).
bool isApCameraPhoneCategory(std::string_view category);

struct NetworkVendorVerdict {
  bool isNetworkVendor = false;
  std::string vendor;  // from the built-in OUI table; may be "" even when the flag is set
};
NetworkVendorVerdict isNetworkVendorMac(std::string_view mac);

// The vendor named by a keyword of the platform text, or "".
std::string vendorFromKeywords(std::string_view platform);

}  // namespace netmap
