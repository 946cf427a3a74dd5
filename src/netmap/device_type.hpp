// The look of a map device: its type from what the store knows of it, the colour of a type
// and the picture of a type.
//
// detectDeviceType(stored type, vendor, system description) answers one of 14 types:
// "cloud", "router", "switch", "firewall", "wireless_controller", "wireless_ap",
// "load_balancer", "workstation", "printer", "phone", "camera", "iot", "server",
// "unknown". The rules (device_type_table.cpp) are tried in order on the ASCII-lower-cased
// texts and the first that holds decides: the stored type first, then the description,
// then the vendor, then end-device words of the stored type.
// getDeviceColor looks the type up exactly as given (no case folding); unknown types get
// the colour of "unknown". getDeviceIcon folds case and answers an SVG data URI; unknown
// names get the default picture. All pure and thread-safe; no input fails.
#pragma once

#include <string>
#include <string_view>

namespace netmap {

std::string detectDeviceType(std::string_view deviceType, std::string_view vendor, std::string_view sysDescr);
std::string getDeviceColor(std::string_view deviceType);
std::string getDeviceIcon(std::string_view deviceType);

}  // namespace netmap
