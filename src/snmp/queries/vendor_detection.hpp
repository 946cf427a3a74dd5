// Which vendor made a device, from its sysObjectID and sysDescr, and two sysDescr tests:
// cloud-managed Meraki devices and Cisco-made server appliances.
//
// Contract: `detectVendor` applies the rules of vendor_detection_table.cpp in order, the
// first match deciding: enterprise prefixes of sysObjectID (compared as whole arcs, so
// enterprise 119 is not enterprise 11), keyword groups of the lower-cased sysDescr, the
// Meraki test, the Cisco words, else vndUnknown. Empty or unmatched texts give vndUnknown
// or false; nothing fails. Pure and thread-safe.
#pragma once

#include <span>
#include <string_view>

#include "snmp/engine/records.hpp"

namespace snmp::queries {

SnmpVendor detectVendor(std::string_view sysObjectId, std::string_view sysDescr);
bool isMerakiDevice(std::string_view sysDescr);
bool isCiscoAppliance(std::string_view sysDescr);

// The rules, as data (vendor_detection_table.cpp).
struct EnterpriseRule {
  std::string_view prefix;  // dotted enterprise OID
  SnmpVendor vendor;
};
struct KeywordRule {
  std::span<const std::string_view> keywords;  // contained in the lower-cased sysDescr
  SnmpVendor vendor;
};
std::span<const EnterpriseRule> enterpriseRules();
std::span<const KeywordRule> keywordRules();
std::span<const std::string_view> ciscoKeywords();
std::span<const std::string_view> ciscoApplianceKeywords();

}  // namespace snmp::queries
