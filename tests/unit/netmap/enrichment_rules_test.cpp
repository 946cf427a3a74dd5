/*
 * Pins the classification helpers that enrich scanned devices: the MAC prefix table and its
 * lookup, hostname keyword rules, category texts, MAC extraction from hostnames, and SNMP
 * auth/priv protocol text parsing. Each test feeds literal inputs and compares exact outputs, so
 * any change to the table or a parsing rule shows up as a count or case mismatch.
 */
#include <gtest/gtest.h>

#include <map>

#include "netmap/mac_enrichment.hpp"
#include "netmap/scan_import.hpp"

using namespace netmap;

TEST(ScanImportRules, MacPrefixTable) {
  // Both the table size and the per-category counts are fixed, so adding or recategorising an
  // entry means updating these numbers; 13+21+12+11+16+292 = 365, so every entry belongs to one of
  // these six categories.
  EXPECT_EQ(ouiCategoryTable().size(), 365u);
  std::map<DeviceCategory, int> perCategory;
  for (const auto& entry : ouiCategoryTable()) ++perCategory[entry.category];
  EXPECT_EQ(perCategory, (std::map<DeviceCategory, int>{{dcPhone, 13}, {dcPrinter, 21}, {dcCamera, 12},
                                                        {dcVideoConference, 11}, {dcAccessPoint, 16},
                                                        {dcNetworkDevice, 292}}));
  const std::pair<std::string, DeviceCategory> cisco{"Cisco", dcNetworkDevice}, unknown{"Unknown", dcUnknown};
  // Colon, hyphen and dot separators in either case are accepted, and three octets alone are
  // enough for a match.
  for (const char* mac : {"00:00:0c:12:34:56", "00-00-0C-12-34-56", "00.00.0c.12.34.56", "00:00:0c"})
    EXPECT_EQ(classifyByMacOui(mac), cisco) << mac;
  // Each of these comes back unknown: a prefix cut off inside the third octet, four-digit dotted
  // groups, bare hex with no separators, empty text, and a prefix that is not in the table.
  for (const char* mac : {"00:00:0", "0000.0c12.3456", "00000c123456", "", "ff:ff:ff:00:00:00"})
    EXPECT_EQ(classifyByMacOui(mac), unknown) << mac;
  // Entries of one vendor can carry a narrower category than the generic network-device one, so
  // the category comes from the matched prefix, not from the vendor.
  EXPECT_EQ(classifyByMacOui("00:1E:F7:00:00:01"), (std::pair<std::string, DeviceCategory>{"Cisco", dcPhone}));
  EXPECT_EQ(classifyByMacOui("f4:92:bf:00:00:01"),
            (std::pair<std::string, DeviceCategory>{"Logitech", dcVideoConference}));
}

TEST(ScanImportRules, HostNameKeywordsAndCategoryTexts) {
  // The expectations settle overlaps: "HP-Camera" must come out as a printer, not a camera, while
  // "router1" matches no keyword and stays unknown.
  const std::pair<const char*, DeviceCategory> cases[] = {
      {"HP-Camera", dcPrinter},   {"printsrv01", dcPrinter}, {"teamserver", dcVideoConference},
      {"ipcam-lobby", dcCamera},  {"WIFI-Guest", dcAccessPoint}, {"lab-laptop", dcComputer},
      {"router1", dcUnknown},     {"SEP-0011", dcPhone},     {"db-sql02", dcServer},
      {"", dcUnknown},
  };
  for (const auto& [name, category] : cases) EXPECT_EQ(categoryFromHostname(name), category) << name;
  EXPECT_EQ(deviceCategoryText(dcAccessPoint), "access_point");
  EXPECT_EQ(deviceCategoryText(dcVideoConference), "video_conference");
  EXPECT_EQ(deviceCategoryText(dcUnknown), "unknown");
}

TEST(MacEnrichmentRules, MacFromHostName) {
  // Output is uppercase and colon-separated. A "SEP" or "AXIS" prefix, with or without a hyphen,
  // needs exactly 12 hex digits after it. Hyphen- and dot-separated groups are read, but
  // colon-separated ones are not. A 16-digit run yields its first 12 digits.
  const std::pair<const char*, const char*> cases[] = {
      {"SEP0011AABBCCDD", "00:11:AA:BB:CC:DD"},
      {"sep0011aabbccdd", "00:11:AA:BB:CC:DD"},
      {"SEP0011AABBCCD", ""},
      {"SEP000000000000", "00:00:00:00:00:00"},
      {"000000000000", ""},
      {"ffffffffffff-x", ""},
      {"0000000000001", "00:00:00:00:00:01"},
      {"AXIS-00408C1A2B3C", "00:40:8C:1A:2B:3C"},
      {"AXIS00408C1A2B3C", "00:40:8C:1A:2B:3C"},
      {"AXIS-00408C1A2B3", ""},
      {"printer-00-11-22-33-44-55", "00:11:22:33:44:55"},
      {"cam_00.11.22.33.44.55", "00:11:22:33:44:55"},
      {"host-00:11:22:33:44:55", ""},
      {"DEADBEEF00112233", "DE:AD:BE:EF:00:11"},
      {"", ""},
  };
  for (const auto& [name, mac] : cases) EXPECT_EQ(extractMacFromHostname(name), mac) << name;
}

TEST(MacEnrichmentRules, ProtocolTexts) {
  // Matching ignores case, and "SHA-1" and "AES-128" map to the plain variants. Empty auth text
  // falls back to MD5.
  EXPECT_EQ(authProtocolFromText("sha"), snmp::apSha);
  EXPECT_EQ(authProtocolFromText("SHA-1"), snmp::apSha);
  EXPECT_EQ(authProtocolFromText("SHA-256"), snmp::apSha256);
  EXPECT_EQ(authProtocolFromText("sha512"), snmp::apSha512);
  EXPECT_EQ(authProtocolFromText("MD5"), snmp::apMd5);
  EXPECT_EQ(authProtocolFromText(""), snmp::apMd5);
  EXPECT_EQ(privProtocolFromText("aes"), snmp::ppAes);
  EXPECT_EQ(privProtocolFromText("AES-128"), snmp::ppAes);
  EXPECT_EQ(privProtocolFromText("AES-256"), snmp::ppAes256);
  EXPECT_EQ(privProtocolFromText("des"), snmp::ppDes);
}
