/*
 * Gives trap kinds their names and their notification OIDs, and provides the whole-arc OID tests
 * and the strict integer parsing used by the trap rules. All of these are pure text checks with no
 * shared state.
 */
#include "snmp/traps/trap_info.hpp"

#include <charconv>

namespace snmp::traps {

std::string trapTypeName(TrapType type) {
  switch (type) {
    case ttUnknown: return "unknown";
    case ttColdStart: return "coldStart";
    case ttWarmStart: return "warmStart";
    case ttLinkDown: return "linkDown";
    case ttLinkUp: return "linkUp";
    case ttAuthFailure: return "authFailure";
    case ttEnterprise: return "enterprise";
  }
  // Reached only for a value cast from outside the enumeration.
  return "";
}

TrapType trapTypeFromOid(std::string_view oidText) {
  if (oidText == "1.3.6.1.6.3.1.1.5.1") return ttColdStart;
  if (oidText == "1.3.6.1.6.3.1.1.5.2") return ttWarmStart;
  if (oidText == "1.3.6.1.6.3.1.1.5.3") return ttLinkDown;
  if (oidText == "1.3.6.1.6.3.1.1.5.4") return ttLinkUp;
  if (oidText == "1.3.6.1.6.3.1.1.5.5") return ttAuthFailure;
  // Any OID under 1.3.6.1.4.1 that is none of the five above is an enterprise trap. For example,
  // 1.3.6.1.4.10.2 is not under it and reads as unknown.
  if (oidHasPrefix(oidText, "1.3.6.1.4.1")) return ttEnterprise;
  return ttUnknown;
}

bool oidHasPrefix(std::string_view oid, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (!oid.starts_with(prefix)) return false;
  if (prefix.back() == '.') return oid.size() > prefix.size();
  return oid.size() == prefix.size() || oid[prefix.size()] == '.';
}

bool oidContainsArcs(std::string_view oid, std::string_view arcs) {
  while (!arcs.empty() && arcs.front() == '.') arcs.remove_prefix(1);
  while (!arcs.empty() && arcs.back() == '.') arcs.remove_suffix(1);
  if (arcs.empty()) return false;
  // Padding both sides with full stops makes the search match whole arcs. The needle ".117." is
  // found in ".1.3.6.1.4.1.9.117.1." but not in ".1.3.6.1.1170.1.".
  const std::string haystack = "." + std::string(oid) + ".";
  const std::string needle = "." + std::string(arcs) + ".";
  return haystack.find(needle) != std::string::npos;
}

std::optional<std::int64_t> readInt64Text(std::string_view text) {
  // std::from_chars accepts no plus sign, so one is stripped here. "+-5" is then refused instead
  // of being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Trailing characters, as in "12a", and values outside the int64 range are both refused.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace snmp::traps
