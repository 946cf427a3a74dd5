// Vendor detection and the two sysDescr tests, as tables of cases.
#include <gtest/gtest.h>

#include "snmp/queries/vendor_detection.hpp"

namespace snmp::queries {
namespace {

// One input pair and the vendor it must produce; an empty string stands for a missing object id or
// description.
struct VendorCase {
  const char* objectId;
  const char* descr;
  SnmpVendor expected;
};

// The cases fix the order of the rules: an object-id prefix decides before any words, and an
// unmatched or unparsable id falls through to the keyword rules. Among keywords, "Aruba HP" gives
// Aruba and "Cisco on a Palo Alto" gives Palo Alto, so those rules come before HP's and Cisco's. A
// bare "HP" or "MX" is not enough to decide a vendor.
TEST(VendorDetection, RulesInOrder) {
  const VendorCase cases[] = {
      {"1.3.6.1.4.1.9.1.1208", "Juniper Networks EX4300", vndCisco},  // the prefix beats the words
      {"1.3.6.1.4.1.29671.2.1", "", vndCisco},
      {"1.3.6.1.4.1.3224.1.50", "", vndScreenos},
      {"1.3.6.1.4.1.2636.1.1.1.2.31", "", vndJuniper},
      {"1.3.6.1.4.1.119.2.3", "", vndUnknown},     // enterprise 119 is not HP's 11
      {"1.3.6.1.4.1.119.2.3", "HP 2530", vndHp},   // ... and detection goes on with the words
      {".1.3.6.1.4.1.9.1.516", "", vndCisco},      // written with a leading dot
      {"1.3.6.1.4.1.9", "", vndUnknown},           // the enterprise itself names no device
      {"1.3.6.1.4.1.11.2.3.7.11.160", "", vndHp},
      {"1.3.6.1.4.1.674.10895.3042", "", vndDell},
      {"1.3.6.1.4.1.50495.1", "", vndMellanox},
      {"not an oid", "ProCurve J9280A", vndHp},
      {"", "NetScreen-5GT Juniper", vndScreenos},
      {"", "Aruba HP 2930F", vndAruba},
      {"", "HP", vndUnknown},
      {"", "HP J9772A 2530-48G", vndHp},
      {"", "SN2100 switch", vndMellanox},
      {"", "Dell EMC Networking OS10 cumulus", vndDell},
      {"", "Cisco on a Palo Alto Networks PA-220", vndPaloalto},
      {"", "MX64 Cloud Managed Security Appliance", vndCisco},
      {"", "MX", vndUnknown},
      {"", "", vndUnknown},
      {"", "Cisco IOS Software, C2960X", vndCisco},
      {"", "NX-OS(tm) n9000", vndCisco},
      {"", "ExtremeXOS (X440G2)", vndExtreme},
      {"", "Brocade ICX7150", vndBrocade},
      {"", "Check Point Gaia R81", vndCheckpoint},
      {"", "SonicWALL TZ 400", vndSonicwall},
      {"", "FortiGate-60F v7.0", vndFortinet},
      {"", "EdgeSwitch 24-Port", vndUbiquiti},
      {"", "Nortel ERS 4850", vndAvaya},
      {"", "Arista Networks EOS version 4.28", vndArista},
      {"", "Linux core-sw1 5.10", vndUnknown},
  };
  // Streaming both inputs names the failing row, since one loop checks the whole table.
  for (const VendorCase& c : cases)
    EXPECT_EQ(detectVendor(c.objectId, c.descr), c.expected) << c.objectId << " / " << c.descr;
}

// As the cases show, Meraki matching ignores case and surrounding whitespace and needs a model of
// two letters directly followed by a digit. "MS-120", "MS" and "MZ4" fail, while an embedded
// "MR42" passes. Meraki devices and an "ise-" host also count as Cisco appliances, but plain IOS
// does not.
TEST(VendorDetection, MerakiAndApplianceTests) {
  const std::pair<const char*, bool> meraki[] = {
      {"  MR33  ", true}, {"ms120-8FP", true}, {"MS-120", false}, {"MZ4", false}, {"MS", false},
      {"Meraki MR42 Cloud Managed AP", true}, {"mx", false}, {"MV12", true}, {"\tMW1\n", true},
  };
  for (const auto& [descr, expected] : meraki) EXPECT_EQ(isMerakiDevice(descr), expected) << descr;

  const std::pair<const char*, bool> appliance[] = {
      {"Cisco Identity Services Engine 3.1", true},
      {"Linux ise-1 4.18.0", true},
      {"Meraki MR33 Cloud Managed AP", true},
      {"MR33", true},
      {"Cisco IOS Software, C3750E Software", false},
      {"Cisco DNA Center", true},
  };
  for (const auto& [descr, expected] : appliance) EXPECT_EQ(isCiscoAppliance(descr), expected) << descr;
}

// Each enterprise prefix must parse. The size checks pin both tables, so adding or dropping a rule
// forces this test to be revisited.
TEST(VendorDetection, EveryEnterprisePrefixParses) {
  for (const EnterpriseRule& rule : enterpriseRules()) EXPECT_NO_THROW(parseOid(rule.prefix)) << rule.prefix;
  EXPECT_EQ(enterpriseRules().size(), 18u);
  EXPECT_EQ(keywordRules().size(), 16u);
}

}  // namespace
}  // namespace snmp::queries
