#include "snmp/traps/enterprise_texts.hpp"

#include "util/strings.hpp"

namespace snmp::traps {
namespace {

constexpr std::string_view kClogHistText = "1.3.6.1.4.1.9.9.41.1.2.3.1.5";
constexpr std::string_view kClogHistName = "1.3.6.1.4.1.9.9.41.1.2.3.1.4";
constexpr std::string_view kClogHistFacility = "1.3.6.1.4.1.9.9.41.1.2.3.1.2";
constexpr std::string_view kClogHistSeverity = "1.3.6.1.4.1.9.9.41.1.2.3.1.3";

bool isClogColumn(const std::string& oid, std::string_view column) {
  // The column's last five arcs anywhere in the OID count as well (the same table under
  // another enterprise's syslog MIB).
  return oidHasPrefix(oid, column) || oidContainsArcs(oid, column.substr(column.size() - 10));
}

// Zero counts as blank, so a varbind whose value is "0" is left out of both the message and the
// summary, whatever its column.
bool valueIsBlankOrZero(const std::string& value) { return value.empty() || value == "0"; }

}  // namespace

// Only A–Z and a–z count; digits, punctuation and the bytes of multi-byte characters do not, so
// "Gi0/1" gives 2.
int countAsciiLetters(const std::string& text) {
  int n = 0;
  for (const char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ++n;
  return n;
}

std::string enterpriseTrapVendor(const std::string& trapOid) {
  const auto& labels = enterpriseTrapLabels();
  if (const auto it = labels.find(trapOid); it != labels.end()) return it->second;
  std::string walk = trapOid;
  for (;;) {
    const std::size_t dot = walk.rfind('.');
    if (dot == std::string::npos || dot == 0) break;
    walk.resize(dot);
    if (const auto it = labels.find(walk); it != labels.end()) return it->second;
  }
  // Vendor prefixes are tried in list order and the first match wins; because each prefix ends
  // with a full stop, an enterprise number is matched whole.
  for (const auto& vendor : enterpriseVendorPrefixes())
    if (oidHasPrefix(trapOid, vendor.prefix)) return vendor.label;
  return "Enterprise Trap";
}

std::string extractTrapMessage(const std::vector<TrapVarbind>& varbinds) {
  std::string text, name, facility;
  std::vector<std::string> parts;
  for (const auto& vb : varbinds) {
    if (valueIsBlankOrZero(vb.value)) continue;
    // A later varbind of the same column overwrites an earlier one; severity values are read past
    // and never shown.
    if (isClogColumn(vb.oid, kClogHistText)) text = vb.value;
    else if (isClogColumn(vb.oid, kClogHistName)) name = vb.value;
    else if (isClogColumn(vb.oid, kClogHistFacility)) facility = vb.value;
    else if (isClogColumn(vb.oid, kClogHistSeverity)) continue;
    else if (oidHasPrefix(vb.oid, "1.3.6.1.6.3.1.1.4.1") || oidHasPrefix(vb.oid, "1.3.6.1.2.1.1.3") ||
             oidHasPrefix(vb.oid, "1.3.6.1.2.1.2.2.1.1"))
      continue;
    else if (vb.value.size() > 2 && countAsciiLetters(vb.value) >= 2 && !util::startsWith(vb.value, "1.3.6.1"))
      parts.push_back(vb.value);
  }
  // The syslog text wins over everything: with facility "SYS", name "RESTART" and text "reload"
  // the result is "[SYS] RESTART: reload". Without text the name alone is used, and the collected
  // parts come last, which gives the empty text when none were kept.
  if (!text.empty()) {
    std::string out;
    if (!facility.empty()) out += "[" + facility + "] ";
    if (!name.empty()) out += name + ": ";
    return out + text;
  }
  if (!name.empty()) return name;
  return util::join(parts, " | ");
}

std::string formatTrapVarbinds(const std::vector<TrapVarbind>& varbinds) {
  static const std::pair<std::string_view, std::string_view> kLabels[] = {
      {kClogHistText, "Message"},           {kClogHistName, "Event"},
      {kClogHistFacility, "Facility"},      {kClogHistSeverity, "Severity"},
      {"1.3.6.1.2.1.2.2.1.1", "Interface"}, {"1.3.6.1.2.1.2.2.1.2", "Description"},
      {"1.3.6.1.4.1.9.2.1.56", "CPU 1min"}, {"1.3.6.1.4.1.9.2.1.57", "CPU 5min"},
  };
  std::vector<std::string> parts;
  for (const auto& vb : varbinds) {
    if (valueIsBlankOrZero(vb.value) || oidHasPrefix(vb.oid, "1.3.6.1.6.3.1.1.4.1") ||
        oidHasPrefix(vb.oid, "1.3.6.1.2.1.1.3") || util::startsWith(vb.value, "1.3.6.1"))
      continue;
    std::string_view label;
    // The first table entry whose prefix matches gives the label, so a labelled value is kept even
    // without letters, as in "Interface: 3".
    for (const auto& [prefix, text] : kLabels) {
      if (oidHasPrefix(vb.oid, prefix)) {
        label = text;
        break;
      }
    }
    if (!label.empty()) parts.push_back(std::string(label) + ": " + vb.value);
    else if (countAsciiLetters(vb.value) >= 1 && vb.value.size() > 2) parts.push_back(vb.value);
  }
  return util::join(parts, " | ");
}

std::string describeEnterpriseTrap(const std::string& label, const std::string& deviceName,
                                   const std::string& trapOid) {
  // A matching message rule replaces the whole sentence, so the label is used only in the fallback
  // below.
  for (const auto& rule : enterpriseTrapMessages())
    if (oidContainsArcs(trapOid, rule.arcs)) return rule.before + deviceName + rule.after;
  std::string ending = ". Check device logs for more details.";
  // The vendor endings test whole enterprise numbers by their trailing full stop; any other OID
  // gets the generic advice to check the device logs.
  if (oidHasPrefix(trapOid, "1.3.6.1.4.1.9.")) ending = ". Cisco enterprise notification detected.";
  else if (oidHasPrefix(trapOid, "1.3.6.1.4.1.11.") || oidHasPrefix(trapOid, "1.3.6.1.4.1.14823."))
    ending = ". HP/Aruba enterprise notification detected.";
  else if (oidHasPrefix(trapOid, "1.3.6.1.4.1.2636.")) ending = ". Juniper enterprise notification detected.";
  else if (oidHasPrefix(trapOid, "1.3.6.1.4.1.12356.")) ending = ". Fortinet enterprise notification detected.";
  return "'" + label + "' received from " + deviceName + ending;
}

}  // namespace snmp::traps
