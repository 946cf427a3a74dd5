/*
 * Pins down the pure classifiers that turn stored types, vendor names, descriptions, platform
 * texts and MAC addresses into device types, colours, icons, neighbour categories and OUI vendors,
 * and also the store-backed OUI cache. Most tests are tables of inputs and expected outputs run
 * through one function in a loop. Each loop streams its inputs into the failure message, so a
 * failing row can be told apart from the rest. The cache test uses the NetMapTest fixture's store,
 * its raw SQL helpers and its captured console, and its calls depend on running in order against
 * one table.
 */
#include <gtest/gtest.h>

#include <set>

#include "netmap/device_type.hpp"
#include "netmap/neighbor_classification.hpp"
#include "netmap/oui.hpp"
#include "netmap_fixture.hpp"

using namespace netmap;
using netmap_test::NetMapTest;

// The stored type is consulted first, then the description, then the vendor. For example, the row
// with type "edge router" expects router even though its description names a firewall model and
// the word switch. Type matches are whole-word and case-insensitive: "CLOUD" is cloud but
// "internet-backup" is unknown.
TEST(DeviceType, DetectedFromStoredTypeDescriptionAndVendorInThatOrder) {
  struct Case {
    const char* type;
    const char* vendor;
    const char* descr;
    const char* expected;
  };
  // Several pairs differ in one field only, to show which input decides. The description "Extreme
  // VSP" needs its vendor to become a switch. "RouterOS CRS326" is a router where "... CRS326"
  // alone is a switch. A vendor with no description still gets a default type.
  const Case cases[] = {
      {"", "", "", "unknown"},
      {"Internet", "", "", "cloud"},
      {"CLOUD", "", "", "cloud"},
      {"internet-backup", "", "", "unknown"},
      {"cisco_ios", "", "", "switch"},
      {"cisco_asa", "", "", "firewall"},
      {"cisco_wlc", "", "", "wireless_controller"},
      {"f5_lb", "", "", "load_balancer"},
      {"edge router", "Juniper", "SRX300 switch", "router"},
      {"", "Cisco", "Cisco Adaptive Security Appliance", "firewall"},
      {"", "Cisco", "Cisco IOS XE", "switch"},
      {"", "", "Catalyst L3", "switch"},
      {"", "", "Cisco Wireless LAN Controller", "wireless_controller"},
      {"", "", "Aironet Access Point", "wireless_ap"},
      {"", "", "Mellanox Onyx", "switch"},
      {"", "", "ExtremeXOS (X460)", "switch"},
      {"", "Extreme", "Extreme VSP", "switch"},
      {"", "", "Extreme VSP", "unknown"},
      {"", "Juniper Networks", "SRX300", "firewall"},
      {"", "Juniper Networks", "EX2300", "switch"},
      {"", "Juniper Networks", "MX204", "router"},
      {"junos", "", "QFX5100", "switch"},
      {"", "MikroTik", "MikroTik RB4011", "router"},
      {"", "MikroTik", "MikroTik CRS326", "switch"},
      {"", "MikroTik", "RouterOS CRS326", "router"},
      {"", "MikroTik", "", "switch"},
      {"", "NetScreen", "", "firewall"},
      {"", "Palo Alto Networks", "", "firewall"},
      {"", "Aruba", "ArubaOS controller", "switch"},
      {"", "Aruba", "ArubaOS", "wireless_ap"},
      {"", "Dell", "", "switch"},
      {"", "Brocade", "NetIron MLX", "router"},
      {"", "Nokia", "7750 SR", "router"},
      {"", "Huawei", "NE40E", "router"},
      {"", "Huawei", "S5720", "switch"},
      {"", "TP-Link", "", "switch"},
      {"", "Edge-Core", "", "switch"},
      {"", "Meraki", "Meraki MS220", "switch"},
      {"", "Meraki", "Meraki MR33", "wireless_ap"},
      {"", "Meraki", "Meraki MX68", "firewall"},
      {"", "Meraki", "Z3", "firewall"},
      {"", "Meraki", "", "switch"},
      {"", "Cisco Meraki", "Meraki MR33", "switch"},
      {"", "Citrix", "", "load_balancer"},
      {"laptop", "", "", "workstation"},
      {"ip_phone", "", "", "phone"},
      {"printer", "", "", "printer"},
      {"camera", "", "", "camera"},
      {"snmp sensor", "", "", "iot"},
      {"linux", "", "", "server"},
      {"wireless", "", "", "wireless_ap"},
      {"controller", "", "", "wireless_controller"},
  };
  // A failing row is reported with all three inputs separated by slashes, so an empty field shows
  // as nothing between two separators.
  for (const auto& c : cases)
    EXPECT_EQ(detectDeviceType(c.type, c.vendor, c.descr), c.expected)
        << c.type << " / " << c.vendor << " / " << c.descr;
}

// getDeviceColor expects an already-detected type spelt exactly: "Router", raw stored types and
// several detected types all fall to the grey default. getDeviceIcon instead folds case and
// accepts aliases.
TEST(DeviceType, ColoursAreLookedUpAsGivenAndIconsCaseFolded) {
  EXPECT_EQ(getDeviceColor("router"), "#FF6B6B");
  EXPECT_EQ(getDeviceColor("internet"), "#3B82F6");
  EXPECT_EQ(getDeviceColor("camera"), "#EC4899");
  // The empty string, a capitalised name, a raw stored type and three detected types all share the
  // default grey.
  for (const char* grey : {"", "Router", "cisco_ios", "gateway", "wireless_controller", "load_balancer", "iot"})
    EXPECT_EQ(getDeviceColor(grey), "#64748B") << grey;

  // The icon for an empty type is the fallback. "unknown" and "load balancer" written with a space
  // both land on it, while the short alias "lb" has its own picture.
  const std::string fallback = getDeviceIcon("");
  EXPECT_EQ(getDeviceIcon("unknown"), fallback);
  EXPECT_EQ(getDeviceIcon("load balancer"), fallback);
  EXPECT_NE(fallback.find("%3F%3C/text%3E"), std::string::npos);  // the question mark, encoded
  EXPECT_EQ(getDeviceIcon("Router"), getDeviceIcon("router"));
  EXPECT_EQ(getDeviceIcon("gateway"), getDeviceIcon("router"));
  EXPECT_EQ(getDeviceIcon("l3switch"), getDeviceIcon("switch"));
  EXPECT_EQ(getDeviceIcon("lb"), getDeviceIcon("load_balancer"));

  // Thirteen different pictures and the default, each a data URI with nothing left unencoded.
  std::set<std::string> pictures;
  // Every name here must produce a picture distinct from all the others; the set below counts
  // them.
  for (const char* name : {"firewall", "wlc", "router", "ap", "pc", "camera", "cloud", "server", "lb", "iot",
                           "switch", "printer", "phone", "other"}) {
    const std::string icon = getDeviceIcon(name);
    // rfind with position 0 is a starts-with test: each icon is an inline SVG data URI with the
    // same header and a viewBox starting at the origin.
    EXPECT_EQ(icon.rfind("data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 ", 0), 0u)
        << name;
    // None of these four characters may appear raw, because '#' and '?' would start a fragment or
    // query in a URI and the angle brackets must stay percent-encoded.
    EXPECT_EQ(icon.find_first_of("<>#?"), std::string::npos) << name;
    pictures.insert(icon);
  }
  // Fourteen distinct strings for fourteen names prove that no two names share a picture.
  EXPECT_EQ(pictures.size(), 14u);
  // The internet icon is checked for a wider 100 by 60 viewBox with matching width and height.
  EXPECT_NE(getDeviceIcon("internet").find("viewBox='0 0 100 60' width='100' height='60'"), std::string::npos);
}

// The platform text is searched for listed substrings anywhere, even inside a word. The device
// identifier is checked only for role words and model prefixes such as "SW", "fw" or a model
// number.
TEST(NeighborRules, NetworkGearByPlatformModelOrRoleWord) {
  struct Case {
    const char* platform;
    const char* deviceId;
    bool gear;
  };
  const Case cases[] = {
      {"", "", false},
      {"Cisco IOS Software, C2960 Software", "", true},
      {"", "CORE-SW01.example", true},
      {"", "AP-LOBBY", false},
      {"Videos box", "", true},  // "eos" inside a word
      {"Home Gateway", "", true},
      {"Polycom VVX", "SEP001122334455", false},
      {"", "C9300-48P", true},
      {"", "lab-fw-01", true},
      {"switch", "", true},
      {"", "switch", false},  // the identifier is not tested against the platform list
  };
  // Both inputs are streamed unseparated into the failure message.
  for (const auto& c : cases) EXPECT_EQ(isNetworkDevice(c.platform, c.deviceId), c.gear) << c.platform << c.deviceId;
}

// A MAC is accepted only as exactly twelve hex digits after an optional "SEP" prefix (any case) or
// a dash-ended prefix. Dashes, dots or colons may appear between the digits, and the result is
// upper-case colon form. For example, "001a.2b3c.4d5e" gives 00:1A:2B:3C:4D:5E, eleven digits give
// "", and a seventh colon group is dropped.
TEST(NeighborRules, MacFromDeviceIdentifier) {
  const std::pair<const char*, const char*> cases[] = {
      {"SEP00AABBCCDDEE", "00:AA:BB:CC:DD:EE"},
      {"sep00aabbccddee", "00:AA:BB:CC:DD:EE"},
      {"SEP00AABBCCDDE", ""},
      {"AXIS-00408C123456", "00:40:8C:12:34:56"},
      {"00-1a-2b-3c-4d-5e", "00:1A:2B:3C:4D:5E"},
      {"001a.2b3c.4d5e", "00:1A:2B:3C:4D:5E"},
      {"00:1a:2b:3c:4d:5e:6f", "00:1A:2B:3C:4D:5E"},
      {"switch-01", ""},
      {"deadbeefcafe", "DE:AD:BE:EF:CA:FE"},
      {"SEPZZAABBCCDDEE", ""},
      {"", ""},
  };
  // Structured bindings unpack each identifier and its expected MAC; an empty expectation means no
  // MAC could be read.
  for (const auto& [id, mac] : cases) EXPECT_EQ(extractMacFromDeviceId(id), mac) << id;
}

// Platform and identifier are both searched, list by list. An identifier starting with "SEP"
// counts as a phone, and a plain network platform with a switch name stays unknown.
TEST(NeighborRules, EndDeviceCategories) {
  struct Case {
    const char* platform;
    const char* deviceId;
    const char* category;
  };
  const Case cases[] = {
      {"Polycom VVX 410", "", "phone"},
      {"", "SEP001122334455", "phone"},
      {"AXIS P3245", "", "camera"},
      {"Cisco AIR-AP2802I", "", "ap"},
      {"HP LaserJet", "", "printer"},
      {"print server", "SEP001122334455", "phone"},  // an earlier list wins whichever text holds it
      {"VMware ESXi", "", "server"},
      {"Sonos", "", "iot"},
      {"", "", "unknown"},
      {"Cisco IOS", "core-1", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(categoryFromPlatform(c.platform, c.deviceId), c.category) << c.platform;
  // The category test folds case ("AP", "Phone") but takes only the short names, so "access_point"
  // is rejected.
  EXPECT_TRUE(isApCameraPhoneCategory("AP"));
  EXPECT_TRUE(isApCameraPhoneCategory("camera"));
  EXPECT_TRUE(isApCameraPhoneCategory("Phone"));
  EXPECT_FALSE(isApCameraPhoneCategory("access_point"));
  EXPECT_FALSE(isApCameraPhoneCategory("printer"));
}

// isNetworkVendorMac returns both a flag and a vendor name. Input shorter than three octets, or
// written in dotted form, gives neither. The flag may come from a prefix list alone or from the
// vendor name alone, as the two commented rows show.
TEST(NeighborRules, NetworkVendorMacAndVendorKeywords) {
  struct Case {
    const char* mac;
    bool network;
    const char* vendor;
  };
  const Case cases[] = {
      {"00:00:0", false, ""},
      {"00:00:0c:12:34:56", true, "Cisco"},
      {"00:17:94:00:00:01", true, ""},  // on the network list, not in the vendor table
      {"00:18:0A:00:00:01", true, "Cisco Meraki"},  // not on the list; the name decides
      {"A4:B8:05:aa:bb:cc", false, "Apple"},
      {"0011.2233.4455", false, ""},
      {"00-05-85-11-22-33", true, "Juniper Networks"},
      {"00:1B:A9:00:00:01", false, "Brother"},
  };
  for (const auto& c : cases) {
    const auto verdict = isNetworkVendorMac(c.mac);
    EXPECT_EQ(verdict.isNetworkVendor, c.network) << c.mac;
    EXPECT_EQ(verdict.vendor, c.vendor) << c.mac;
  }
  // vendorFromKeywords does case-insensitive substring matching: "washplant sensor" yields a
  // vendor because a two-letter keyword sits inside "washplant". When two keywords occur only one
  // name comes back, and "Linux" matches none.
  const std::pair<const char*, const char*> vendors[] = {
      {"", ""},           {"Cisco Meraki MR", "Cisco"}, {"Meraki MR", "Meraki"}, {"washplant sensor", "HP"},
      {"UniFi AP", "Ubiquiti"}, {"Hewlett", "HP"},       {"Fortinet", "Fortinet"}, {"Linux", ""},
      {"Mitel Cisco", "Mitel"},
  };
  for (const auto& [platform, vendor] : vendors) EXPECT_EQ(vendorFromKeywords(platform), vendor) << platform;
}

// extractOui reads the first three octets from colon, dash, dot or bare-hex input, or from a bare
// three-octet prefix. For example, "0:0:c:1:2:3" loses its separators to "00c123" and becomes
// 00:C1:23. lookupBuiltinOui gives a name only for colon or dash input, so the dotted and bare
// forms get "" although extractOui reads them.
TEST(Oui, TheTwoReadersAndTheBuiltInTable) {
  struct Case {
    const char* mac;
    const char* oui;
    const char* builtin;
  };
  const Case cases[] = {
      {"00-00-0c-12-34-56", "00:00:0C", "Cisco"},
      {"a4:b8:05:aa:bb:cc", "A4:B8:05", "Apple"},
      {"0000.0c12.3456", "00:00:0C", ""},
      {"00000c123456", "00:00:0C", ""},
      {"001a2b", "00:1A:2B", ""},
      {"0:0:c:1:2:3", "00:C1:23", ""},
      {"00:1G:2B:3C:4D:5E", "", ""},
      {"00:00:0C", "00:00:0C", "Cisco"},
      {"00:00:0", "", ""},
      {"00 00 0C 12 34 56", "", ""},
      {"", "", ""},
      {"00:40:8c:00:00:01", "00:40:8C", "Axis Communications"},
      {"F8:C0:01:00:00:00", "F8:C0:01", "Juniper Networks"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractOui(c.mac), c.oui) << c.mac;
    EXPECT_EQ(lookupBuiltinOui(c.mac), c.builtin) << c.mac;
  }
  // The built-in table has 217 entries with no repeated key, shared among 34 vendor names.
  const auto table = builtinOuiTable();
  EXPECT_EQ(table.size(), 217u);
  std::set<std::string_view> keys, names;
  for (const auto& entry : table) {
    keys.insert(entry.oui);
    names.insert(entry.vendor);
    // Passing each key back through extractOui must return it unchanged, so keys are upper-case
    // with colons.
    EXPECT_EQ(extractOui(entry.oui), entry.oui);  // every key is in canonical form
  }
  EXPECT_EQ(keys.size(), 217u);
  EXPECT_EQ(names.size(), 34u);
}

// The cache returns an empty optional on a miss, stores "Unknown" like any other name, and
// overwrites an existing key in place. Lookups are case-sensitive on the key, so "00:00:0c" misses
// the stored "00:00:0C".
TEST_F(NetMapTest, TheOuiCacheKeepsHitsAndMisses) {
  EXPECT_FALSE(getCachedOuiVendor(*store, "00:00:0C"));
  EXPECT_EQ(purgeUnknownOuiCache(*store), 0);
  cacheOuiVendor(*store, "00:00:0C", "Cisco");
  EXPECT_EQ(getCachedOuiVendor(*store, "00:00:0C"), "Cisco");
  // An old timestamp is written first so the refresh done by the next cacheOuiVendor call can be
  // seen.
  exec("UPDATE oui_cache SET created_at = '2020-01-01 00:00:00'");
  cacheOuiVendor(*store, "00:00:0C", "Unknown");
  EXPECT_EQ(count("oui_cache"), 1);
  EXPECT_EQ(getCachedOuiVendor(*store, "00:00:0C"), "Unknown");
  EXPECT_NE(value("SELECT created_at FROM oui_cache"), "2020-01-01 00:00:00");
  EXPECT_FALSE(getCachedOuiVendor(*store, "00:00:0c"));

  // Only the exact spelling "Unknown" is purged: the capitalised entry and 11:11:11 go, and the
  // lower-case "unknown" row stays.
  cacheOuiVendor(*store, "11:11:11", "Unknown");
  cacheOuiVendor(*store, "22:22:22", "unknown");
  EXPECT_EQ(purgeUnknownOuiCache(*store), 2);
  EXPECT_EQ(value("SELECT group_concat(oui) FROM oui_cache"), "22:22:22");

  // With the table gone, all three calls report nothing rather than throwing and write nothing to
  // the console.
  exec("DROP TABLE oui_cache");
  cacheOuiVendor(*store, "00:00:0C", "Cisco");
  EXPECT_FALSE(getCachedOuiVendor(*store, "00:00:0C"));
  EXPECT_EQ(purgeUnknownOuiCache(*store), 0);
  EXPECT_EQ(console.lines.size(), 3u);  // silent failures: only the opening lines
}
