// The inventory parsers against the device texts they meet: entity columns, operating-system
// versions by vendor rule, vendors from model names and the three families' model names.
#include <gtest/gtest.h>

#include "snmp/engine/message.hpp"
#include "snmp/monitoring/inventory_parse.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;

// A variable binding holding value as an octet string.
VarBind text(const std::string& oid, const std::string& value) { return VarBind{parseOid(oid), newStringValue(value)}; }

// Wraps bindings in an SnmpResult whose success flag the parser checks as well as the bindings.
SnmpResult response(std::vector<VarBind> varBinds, bool success = true) {
  SnmpResult r;
  r.success = success;
  r.varBinds = std::move(varBinds);
  return r;
}

// Prefix of the ENTITY-MIB entPhysicalEntry columns; a column number and an entity index follow.
const std::string kEnt = "1.3.6.1.2.1.47.1.1.1.1.";

// Columns 12, 13, 11, 8, 9, 10 and 2 fill the fields in declaration order, so column 7 ("Switch
// 1") is not kept.
TEST(InventoryParse, EntityColumnsFillTheirFields) {
  const EntityInventory full = parseEntityInventory(response({
      text(kEnt + "2.1001", "Catalyst 2960X"), text(kEnt + "7.1001", "Switch 1"), text(kEnt + "8.1001", "V02"),
      text(kEnt + "9.1001", "15.0(2r)"), text(kEnt + "10.1001", "15.2(7)E4"), text(kEnt + "11.1001", "FOC1"),
      text(kEnt + "12.1001", "Cisco"), text(kEnt + "13.1001", "WS-C2960X-24PS-L"),
      text(kEnt + "11.1001", "FOC2"),  // the later of two serials wins
  }));
  EXPECT_EQ(full, (EntityInventory{"Cisco", "WS-C2960X-24PS-L", "FOC2", "V02", "15.0(2r)", "15.2(7)E4",
                                   "Catalyst 2960X"}));

  // Failed or empty answers, exceptions and columns that are not read give empty fields.
  EXPECT_EQ(parseEntityInventory(response({text(kEnt + "13.1", "X")}, false)), EntityInventory{});
  EXPECT_EQ(parseEntityInventory(response({})), EntityInventory{});
  const SnmpValue missing = newExceptionValue(svkNoSuchInstance);
  const EntityInventory partial = parseEntityInventory(response({
      VarBind{parseOid(kEnt + "13.1"), missing}, text(kEnt + "5.1", "class"), text(kEnt + "7.1", "name"),
      text(kEnt + "11.1", "SER"),
      // Whole arcs: column 20 is not column 2, and a column-2 text elsewhere in the tree is not ours.
      text(kEnt + "20.1", "uris"), text("1.3.6.1.4.1.147.1.1.1.1.2.1", "elsewhere"),
  }));
  // Only the text serial survives: the exception, columns 5, 7 and 20 and the foreign tree all
  // leave fields empty.
  EXPECT_EQ(partial, (EntityInventory{.serialNumber = "SER"}));
}

TEST(InventoryParse, OperatingSystemVersions) {
  struct Case {
    std::string sysDescr;
    SnmpVendor vendor;
    std::string expected;
  };
  // One text can give different results by vendor: "OS version 6.5.4, build 2" yields "6.5.4" for
  // Cisco, which drops the comma, but "6.5.4," for Dell and unknown vendors; Cisco matches Version
  // in any case while the HP and Aruba rule needs a lowercase revision; Juniper takes JUNOS,
  // bracketed and bare dotted versions, but a bare number with one dot such as 1.234 gives
  // nothing, and "running 18.4R2-S3" loses its -S3.
  const std::vector<Case> cases = {
      {"Router OS, Version 1.2(3)A4, build 5", vndCisco, "1.2(3)A4"},
      {"Router OS, VERSION 1.2(3)A4, build 5", vndCisco, "1.2(3)A4"},
      {"Router OS, build 5", vndCisco, ""},
      {"Switch Version 4.20", vndArista, ""},
      {"Switch version 4.20F", vndArista, "EOS 4.20F"},
      {"Switch Version 4.20", vndUnknown, "4.20"},
      {"OS version 6.5.4, build 2", vndUnknown, "6.5.4,"},
      {"OS version 6.5.4, build 2", vndCisco, "6.5.4"},
      {"OS version 6.5.4, build 2", vndDell, "6.5.4,"},
      {"Firewall ScreenOS ", vndScreenos, "ScreenOS "},
      {"Switch, revision WB.16.02, ROM WB.16.01", vndHp, "WB.16.02"},
      {"Switch, revision WB.16.02, ROM WB.16.01", vndAruba, "WB.16.02"},
      {"Switch, Revision WB.16.02", vndHp, ""},
      {"Box v1.2 build v3.4", vndAvaya, "3.4"},
      {"Box v1.2 build v3.4", vndUbiquiti, "1.2"},
      {"FortiOS  v6.4 build", vndFortinet, "FortiOS v6.4 build"},
      {"FortiGate FortiOS v7.0.12 build", vndFortinet, "FortiOS v7.0.12"},
      {"Switch version 9.1 rev", vndExtreme, "ExtremeXOS 9.1"},
      {"Brocade Fabric OS v9.1.1 x", vndBrocade, "Fabric OS v9.1.1"},
      {"Palo Alto PAN-OS 10.2.3 x", vndPaloalto, "PAN-OS 10.2.3"},
      {"Check Point Gaia R81.10 x", vndCheckpoint, "Gaia R81.10"},
      {"SonicWall SonicOS 7.0.1 x", vndSonicwall, "SonicOS 7.0.1"},
      {"Switch, kernel JUNOS 12.3R6.6, Build date", vndJuniper, "JUNOS 12.3R6.6"},
      {"Juniper Networks, Inc. ex4300-48t Ethernet Switch, kernel JUNOS 18.4R2-S3", vndJuniper, "JUNOS 18.4R2-S3"},
      {"JUNOS 21.2R3.8 built by builder", vndJuniper, "JUNOS 21.2R3.8"},
      {"junos base image", vndJuniper, ""},
      {"JUNOS: 15.1X49 build", vndJuniper, "JUNOS 15.1X49"},
      {"Router [12.3R1.7]", vndJuniper, "JUNOS 12.3R1.7"},
      {"Router [beta] 12.3 build", vndJuniper, "JUNOS 12.3"},
      {"EX4300 running 18.4R2-S3", vndJuniper, "JUNOS 18.4R2"},
      {"1.2.34", vndJuniper, "JUNOS 1.2.34"},
      {"1.234", vndJuniper, ""},
      {"", vndJuniper, ""},
      {"version ", vndCisco, ""},
  };
  // Failures print the description and the vendor's name, which tells the shared texts apart.
  for (const Case& c : cases)
    EXPECT_EQ(parseOsVersion(c.sysDescr, c.vendor), c.expected) << c.sysDescr << " / " << vendorName(c.vendor);
}

// Bare or short prefixes (MR, S40, 720) stay unknown while full model names match, and the word
// Meraki makes MX64 a Cisco model instead of a Juniper one.
TEST(InventoryParse, VendorFromModel) {
  const std::vector<std::pair<std::string, SnmpVendor>> cases = {
      {"WS-C3850-48P", vndCisco},   {"MR46", vndCisco},        {"MR", vndUnknown},
      {"MX64", vndJuniper},         {"Meraki MX64", vndCisco}, {"ExtremeXOS", vndJuniper},
      {"X460-48t", vndExtreme},     {"S4048-ON", vndDell},     {"S40", vndUnknown},
      {"720XP-48Y6", vndArista},    {"720", vndUnknown},       {"SN2410", vndMellanox},
      {"", vndUnknown},             {"C9300-48P", vndCisco},   {"J9772A", vndHp},
      {"DCS-7050SX", vndArista},    {"Summit X440", vndExtreme}, {"PowerConnect 5548", vndDell},
      {"Spectrum-2", vndMellanox},  {"CW9166I", vndCisco},
  };
  for (const auto& [model, vendor] : cases) EXPECT_EQ(inferVendorFromModel(model), vendor) << model;
}

TEST(InventoryParse, FamilyModelNames) {
  // Model names are upper-cased and cut before commas, spaces and line ends; with both mx480 and
  // ex4200 present the EX name wins, so families are tried in a fixed order rather than by
  // position, and a family word without digits gives nothing.
  const std::vector<std::pair<std::string, std::string>> junos = {
      {"Juniper Networks, Inc. ex4300-48t Ethernet Switch, kernel JUNOS 18.4R2-S3", "EX4300-48T"},
      {"Juniper Networks, Inc. mx480 internet router", "MX480"},
      {"router qfx5100-48s, rev 2", "QFX5100-48S"},
      {"Juniper mx router", ""},
      {"Juniper mx480 and ex4200 boxes", "EX4200"},
      {"srx300\r\nsecond line", "SRX300"},
  };
  for (const auto& [descr, model] : junos) EXPECT_EQ(parseJunosModel(descr), model) << descr;

  // ScreenOS names are upper-cased too, yet SSG5-Serial yields nothing.
  EXPECT_EQ(parseScreenosModel("NetScreen-5GT version 5.4.0r4.0"), "NETSCREEN-5GT");
  EXPECT_EQ(parseScreenosModel("SSG5-Serial version 6.3.0r12"), "");
  EXPECT_EQ(parseScreenosModel("Juniper ssg-140 firewall"), "SSG-140");

  // Meraki models keep the family letters, digits and one hyphenated digit group and drop trailing
  // letters (MS390-48UX gives MS390-48, MV12WE gives MV12); MR1 is accepted, while MS1, CW9 and a
  // bare MR are not.
  const std::vector<std::pair<std::string, std::string>> meraki = {
      {"Meraki MR46 Cloud Managed AP", "MR46"},
      {"Cisco Meraki MS220-8P Cloud Managed Switch", "MS220-8P"},
      {"MS390-48UX", "MS390-48"},
      {"Catalyst Wi-Fi CW9166I", "CW9166I"},
      {"  MV12WE camera ", "MV12"},
      {"MR1", "MR1"},
      {"MS1", ""},
      {"CW9", ""},
      {"MR", ""},
      {"  MR  ", ""},
  };
  for (const auto& [descr, model] : meraki) EXPECT_EQ(parseMerakiModel(descr), model) << descr;
}

}  // namespace
