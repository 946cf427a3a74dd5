// The runner of the vendor rules. sysDescr is lower-cased (ASCII letters only) but not
// trimmed, except inside isMerakiDevice, which trims first.
#include "snmp/queries/vendor_detection.hpp"

#include <optional>

#include "util/strings.hpp"

namespace snmp::queries {
namespace {

bool containsAny(std::string_view text, std::span<const std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

std::optional<Oid> parsedOid(std::string_view text) {
  try {
    return parseOid(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

SnmpVendor detectVendor(std::string_view sysObjectId, std::string_view sysDescr) {
  // A device's own identifier below an enterprise: whole arcs, and below, not equal.
  if (const std::optional<Oid> objectId = parsedOid(sysObjectId)) {
    for (const EnterpriseRule& rule : enterpriseRules()) {
      const Oid prefix = parseOid(rule.prefix);
      if (objectId->size() > prefix.size() && oidHasPrefix(prefix, *objectId)) return rule.vendor;
    }
  }
  const std::string lower = util::toLower(sysDescr);
  for (const KeywordRule& rule : keywordRules())
    if (containsAny(lower, rule.keywords)) return rule.vendor;
  if (isMerakiDevice(sysDescr)) return vndCisco;
  if (containsAny(lower, ciscoKeywords())) return vndCisco;
  return vndUnknown;
}

bool isMerakiDevice(std::string_view sysDescr) {
  const std::string text = util::toLower(util::trimChars(sysDescr, " \t\n\v\f\r"));
  if (text.size() <= 2) return false;
  if (text.find("meraki") != std::string::npos || text.find("cloud managed") != std::string::npos) return true;
  // Model names MR, MS, MV, MW and MX followed by a digit.
  return text[0] == 'm' && std::string_view("rsvwx").find(text[1]) != std::string_view::npos && text[2] >= '0' &&
         text[2] <= '9';
}

bool isCiscoAppliance(std::string_view sysDescr) {
  return containsAny(util::toLower(sysDescr), ciscoApplianceKeywords()) || isMerakiDevice(sysDescr);
}

}  // namespace snmp::queries
