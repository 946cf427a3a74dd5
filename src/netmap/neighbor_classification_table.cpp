// What the neighbour classification knows, as data. Order is meaning: an earlier category
// list wins over a later one, an earlier vendor keyword over a later one ("cisco" before
// "meraki"). Keywords are plain lower-case substrings ("hp" matches inside any word).
#include "netmap/neighbor_rules.hpp"

namespace netmap::detail {
namespace {
// clang-format off
// Software and makers of network gear, in a neighbour's platform text.
constexpr std::string_view kGearPlatform[] = {
    "cisco ios", "ios software", "ios-xe", "iosxe", "ios xe", "cat9k", "cat3k", "cat6k", "cat4k", "cat2k", "c9200",
    "c9300", "c9400", "c9500", "c9600", "c3850", "c3750", "c3650", "c3560", "c2960", "ws-c", "wsc", "nx-os", "nxos",
    "n9k", "n7k", "n5k", "n3k", "junos", "juniper", "eos", "arista", "exos", "extreme", "ftos", "dnos", "routeros",
    "mikrotik", "fortios", "fortigate", "panos", "palo alto", "arubaos", "aruba", "comware", "procurve",
    "hpe switch", "sonic", "cumulus", "vyos", "opnsense", "pfsense", "edgeos", "switch software", "l2 switch",
    "l3 switch", "layer 2", "layer 3", "switch", "router", "firewall", "gateway", "catalyst", "nexus", "meraki ms",
    "meraki mx", "cisco systems", "juniper networks", "arista networks", "hewlett packard enterprise",
    "hpe networking", "dell networking", "dell emc", "extreme networks", "brocade", "allied telesis",
    "netgear prosafe", "ubiquiti edgeswitch", "ubiquiti unifi switch",
};
// Model names in a device identifier.
constexpr std::string_view kGearModel[] = {
    "c9200", "c9300", "c9400", "c9500", "c9600", "c9800", "-9200", "-9300", "-9400", "-9500", "-9600", "-9800",
    "9200-", "9300-", "9400-", "9410-", "9500-", "9600-", "c3850", "c3750", "c3650", "c3560", "c2960", "-3850",
    "-3750", "-3650", "-3560", "-2960", "n9k", "n7k", "n5k", "n3k", "n2k", "nexus9", "nexus7", "nexus5", "nexus3",
    "asr1", "asr9", "isr4", "csr1", "asa-", "asa5", "ftd-", "fpr-", "wlc-", "-wlc", "air-ct",
};
// Role words in a device name.
constexpr std::string_view kGearRole[] = {
    "-core", "core-", "-dist", "dist-", "-access", "access-", "-stack", "stack-", "-spine", "spine-", "-leaf",
    "leaf-", "-sw-", "-sw.", "sw-", "-rtr-", "-rtr.", "rtr-", "-fw-", "-fw.", "fw-", "-gw-", "-gw.", "gw-",
};
// Phone words come first, so a text holding any of them wins over every later list. Short words
// such as "sip", "sep", "spa" and "cp-" match inside longer words, and "dn " and "ata " need a
// following space. Example: the platform "Cisco IP Phone 7841" lower-cases to a text holding
// "phone", which gives "phone".
constexpr std::string_view kPhoneWords[] = {
    "mitel", "phone", "voip", "sip", "polycom", "yealink", "grandstream", "avaya", "cisco ip phone", "cp-", "sep",
    "dn ", "ata ", "spa", "jabra",
};
// Camera words are reached only when no phone word occurs in the platform or the identifier. "AXIS
// P3245" lower-cases to a text holding "axis" and gives "camera".
constexpr std::string_view kCameraWords[] = {
    "axis", "camera", "ipcam", "hikvision", "dahua", "vivotek", "bosch", "mobotix", "geovision", "pelco", "hanwha",
    "wisenet", "uniview", "nvr", "dvr",
};
// Access-point words; "ap-" and "-ap" catch names such as "office-ap-2". Like phone and camera,
// this category keeps a device an end device even when its MAC belongs to a network vendor.
constexpr std::string_view kApWords[] = {
    "meraki mr", "meraki cw", "cisco air-", "aironet", "access point", "unifi ap", "ubiquiti ap", "uap-",
    "ruckus r", "aruba ap", "iap-", "rap-", "wifi", "wireless ap", "wlan", "ap-", "-ap",
};
// "HP LaserJet M404" gives "printer" through "laserjet", since none of the phone, camera or
// access-point words occurs in it.
constexpr std::string_view kPrinterWords[] = {
    "printer", "print", "laserjet", "officejet", "mfc-", "brother", "canon", "epson", "xerox", "ricoh", "lexmark",
    "kyocera", "konica",
};
// "VMware ESXi 7.0" gives "server", since a hypervisor or operating-system name is enough here.
constexpr std::string_view kServerWords[] = {
    "server", "vmware", "esxi", "hyperv", "hyper-v", "proxmox", "citrix", "dell poweredge", "hp proliant",
    "ibm system", "lenovo thinksystem", "windows server", "linux", "ubuntu", "centos", "redhat", "rhel",
};
// This list is tried last, so its short words ("ring", "echo", "nest", "smart") decide only when
// no earlier list matched. "Sonos One" gives "iot". With no hit in any list, the result is
// "unknown".
constexpr std::string_view kIotWords[] = {
    "iot", "sensor", "thermostat", "hvac", "bms", "building", "crestron", "control4", "lutron", "sonos", "nest",
    "ring", "smart", "alexa", "echo",
};
// The order of this array is the precedence of the categories. Each entry views one of the lists
// above without copying it.
constexpr CategoryKeywords kCategories[] = {
    {.category = "phone", .keywords = kPhoneWords},     {.category = "camera", .keywords = kCameraWords},
    {.category = "ap", .keywords = kApWords},           {.category = "printer", .keywords = kPrinterWords},
    {.category = "server", .keywords = kServerWords},   {.category = "iot", .keywords = kIotWords},
};
// OUIs of makers of network equipment (independent of the built-in vendor table).
constexpr std::string_view kNetworkVendorOuis[] = {
    "00:01:30", "00:04:96", "00:E0:2B", "5C:0E:8B", "74:67:F7", "B4:C7:99", "B8:50:01", "00:05:85", "00:10:DB",
    "00:12:1E", "00:14:F6", "00:17:CB", "00:19:E2", "00:1D:B5", "00:21:59", "00:22:83", "00:23:9C", "00:24:DC",
    "00:26:88", "28:8A:1C", "2C:21:31", "40:A6:77", "44:F4:77", "54:1E:56", "78:FE:3D", "84:18:88", "88:E0:F3",
    "AC:4B:C8", "F4:CC:55", "00:1C:73", "28:99:3A", "44:4C:A8", "50:01:00", "74:83:EF", "00:05:1E", "00:05:33",
    "00:60:69", "08:00:88", "50:EB:1A", "00:02:C9", "7C:FE:90", "98:03:9B", "B8:59:9F", "E4:1D:2D", "F4:52:14",
    "00:09:0F", "08:5B:0E", "70:4C:A5", "90:6C:AC", "00:1B:17", "00:86:9C", "08:30:6B", "B4:0C:25", "00:00:0C",
    "00:01:42", "00:01:43", "00:01:63", "00:01:64", "00:17:94", "00:1A:A1", "00:1B:54", "00:1C:57", "00:1D:45",
    "00:1E:13", "00:1E:49", "00:22:55", "00:22:BD", "00:23:5D", "00:24:50", "00:25:45", "00:26:51", "00:26:98",
    "00:26:CB", "2C:31:24", "44:AD:D9", "58:97:1E", "5C:50:15", "64:00:F1", "68:86:A7", "6C:41:6A", "78:BA:F9",
    "84:78:AC", "88:5A:92", "A0:55:4F", "B4:14:89", "C0:25:5C", "D8:24:BD", "E8:ED:F3", "00:0B:86", "00:17:A4",
    "00:1B:78", "00:23:7D", "00:25:B3", "14:02:EC", "1C:98:EC", "28:80:23", "30:8D:99", "34:64:A9", "38:63:BB",
    "48:DF:37", "50:65:F3", "64:51:06", "68:B5:99", "80:30:E0", "84:34:97", "88:E9:A4", "94:18:82", "98:F2:B3",
    "A0:B3:CC", "B4:99:BA", "C8:D3:FF", "D4:C9:EF", "D8:D3:85", "EC:B1:D7", "F4:03:43", "00:14:22", "14:FE:B5",
    "18:A9:9B", "34:17:EB", "44:A8:42", "74:86:7A", "B0:83:FE",
};
// These names are compared for equality with the lower-cased built-in vendor name. So a name such
// as "Cisco Systems" (lower-cased "cisco systems") matches none of them, and only an OUI hit in
// the list above would mark it.
constexpr std::string_view kNetworkVendorNames[] = {
    "cisco", "juniper", "juniper networks", "arista", "arista networks", "extreme networks", "brocade",
    "mellanox", "fortinet", "palo alto networks", "hpe", "dell", "aruba", "cisco meraki"};
// Keywords are substrings of the lower-cased platform, and the first hit wins. Several keywords
// name one vendor ("ubiquiti" and "unifi", "hp" and "hewlett"). Because "dell" comes before
// "juniper", a platform naming both gives "Dell". An empty result lets storeNeighbor fall back to
// the MAC's OUI.
constexpr VendorKeyword kVendorKeywords[] = {
    {.keyword = "mitel", .vendor = "Mitel"},
    {.keyword = "cisco", .vendor = "Cisco"},
    {.keyword = "meraki", .vendor = "Meraki"},
    {.keyword = "axis", .vendor = "Axis"},
    {.keyword = "hikvision", .vendor = "Hikvision"},
    {.keyword = "polycom", .vendor = "Polycom"},
    {.keyword = "yealink", .vendor = "Yealink"},
    {.keyword = "grandstream", .vendor = "Grandstream"},
    {.keyword = "ubiquiti", .vendor = "Ubiquiti"},
    {.keyword = "unifi", .vendor = "Ubiquiti"},
    {.keyword = "aruba", .vendor = "Aruba"},
    {.keyword = "ruckus", .vendor = "Ruckus"},
    {.keyword = "dell", .vendor = "Dell"},
    {.keyword = "hp", .vendor = "HP"},
    {.keyword = "hewlett", .vendor = "HP"},
    {.keyword = "brother", .vendor = "Brother"},
    {.keyword = "canon", .vendor = "Canon"},
    {.keyword = "epson", .vendor = "Epson"},
    {.keyword = "xerox", .vendor = "Xerox"},
    {.keyword = "vmware", .vendor = "VMware"},
    {.keyword = "microsoft", .vendor = "Microsoft"},
    {.keyword = "apple", .vendor = "Apple"},
    {.keyword = "samsung", .vendor = "Samsung"},
    {.keyword = "lenovo", .vendor = "Lenovo"},
    {.keyword = "avaya", .vendor = "Avaya"},
    {.keyword = "juniper", .vendor = "Juniper"},
    {.keyword = "fortinet", .vendor = "Fortinet"},};
// clang-format on
}  // namespace

// Each accessor returns a span over a file-local constexpr array that lives for the whole program,
// so callers may keep the views.
std::span<const std::string_view> gearPlatformKeywords() { return kGearPlatform; }
std::span<const std::string_view> gearModelKeywords() { return kGearModel; }
std::span<const std::string_view> gearRoleKeywords() { return kGearRole; }
std::span<const CategoryKeywords> categoryKeywords() { return kCategories; }
// Entries are upper-case "XX:XX:XX" texts, compared whole with the normalized first three fields
// of a MAC.
std::span<const std::string_view> networkVendorOuis() { return kNetworkVendorOuis; }
std::span<const std::string_view> networkVendorNames() { return kNetworkVendorNames; }
std::span<const VendorKeyword> vendorKeywords() { return kVendorKeywords; }

}  // namespace netmap::detail
