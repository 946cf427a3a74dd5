/*
 * Pulls inventory and software details out of SNMP answers and sysDescr text. parseEntityInventory
 * maps entPhysicalEntry varbinds to EntityInventory fields by searching each OID for a whole run
 * of arcs. parseOsVersion picks one cut rule per vendor, and JunOS gets a sequence of fallback
 * shapes instead. The model parsers look for known model prefixes in sysDescr and return them
 * upper-cased, and inferVendorFromModel classifies a model string by its prefixes. Every function
 * is plain text work on its arguments, with no shared state.
 */
#include "snmp/monitoring/inventory_parse.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <array>
#include <optional>

#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

constexpr auto npos = std::string_view::npos;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// entPhysicalEntry columns in the order they are tried, with the field each one fills.
using Field = std::string EntityInventory::*;
// Pairs a column with a pointer to member, so the parse loop can assign any field without a
// switch.
struct EntityColumn {
  std::uint32_t column;
  Field field;
};
// The first entry whose run occurs in an OID wins, so the order matters only when one OID holds
// more than one run.
constexpr std::array<EntityColumn, 7> kEntityColumns{{
    {2, &EntityInventory::description},
    {8, &EntityInventory::hardwareRevision},
    {9, &EntityInventory::firmwareVersion},
    {10, &EntityInventory::softwareVersion},
    {11, &EntityInventory::serialNumber},
    {12, &EntityInventory::manufacturer},
    {13, &EntityInventory::model},
}};

// Whether the arcs 47.1.1.1.1.<column> occur in the OID as whole arcs.
bool hasEntityColumn(const Oid& oid, std::uint32_t column) {
  // The run must occur as consecutive whole arcs: ...47.1.1.1.1.12.5 matches column 12 but not
  // column 2, because the arc 12 is not 2.
  const std::array<std::uint32_t, 6> run{47, 1, 1, 1, 1, column};
  return std::search(oid.begin(), oid.end(), run.begin(), run.end()) != oid.end();
}

// The token after `marker`, cut at the first delimiter found (tried in order), blanks trimmed.
struct Cut {
  std::string_view marker{};
  bool ignoreCase = true;
  bool lastOccurrence = false;
  // Only these two slots are tried, in order; an empty slot is skipped.
  std::string_view delimiters[2] = {};
  std::string_view prefix{};
  std::size_t delimiterSearchOffset = 0;  // the first delimiter is looked for this far past the start
  // When set, a delimiter found right at the token's start is ignored and the next slot is tried,
  // so a leading blank does not cut an empty token.
  bool blankAtStartIsNone = false;
};

// The marker is found in the lower-cased text when ignoreCase is set, but the token is cut from
// the original text at the same positions, so it keeps its case. With marker "version " and
// delimiters "," then " ", "Cisco IOS Software, Version 15.2(4)M, RELEASE" gives "15.2(4)M".
std::optional<std::string> cutAfter(std::string_view text, const Cut& rule) {
  const std::string lowered = util::toLower(text);
  const std::string_view haystack = rule.ignoreCase ? std::string_view(lowered) : text;
  const std::size_t at = rule.lastOccurrence ? haystack.rfind(rule.marker) : haystack.find(rule.marker);
  if (at == npos) return std::nullopt;
  const std::size_t start = at + rule.marker.size();
  std::size_t end = npos;
  for (std::size_t d = 0; d < 2 && end == npos; ++d) {
    if (rule.delimiters[d].empty()) continue;
    // delimiterSearchOffset moves only the first delimiter's search; the second is always searched
    // from the token's start.
    const std::size_t from = d == 0 ? start + rule.delimiterSearchOffset : start;
    // A start beyond the end of the text, reached through the offset, gives no delimiter rather
    // than an out-of-range search.
    end = from <= text.size() ? text.find(rule.delimiters[d], from) : npos;
    if (rule.blankAtStartIsNone && end == start) end = npos;
  }
  // With no delimiter found, the token runs to the end of the text.
  if (end == npos) end = text.size();
  // The prefix is added even when the trimmed token is empty, so a marker at the very end of the
  // text gives the prefix alone.
  return std::string(rule.prefix) + util::trimBlank(text.substr(start, end - start));
}

std::string cutOrEmpty(std::string_view text, const Cut& rule) { return cutAfter(text, rule).value_or(""); }

// JunOS writes its version in several shapes; the first that fits wins.
std::string junosVersion(std::string_view text) {
  const std::string lowered = util::toLower(text);
  // "... kernel JUNOS 18.4R2, ..." gives "JUNOS 18.4R2".
  if (auto v = cutAfter(text, {.marker = "kernel junos ", .delimiters = {",", " "}, .prefix = "JUNOS "})) return *v;
  // A plain "junos " marker counts only when the token starts with a digit, so text like "JUNOS
  // Software" falls through to the next shape.
  if (auto token = cutAfter(text, {.marker = "junos ", .delimiters = {",", " "}});
      token && !token->empty() && isDigit((*token)[0])) {
    return "JUNOS " + *token;
  }
  // After "junos:" the cut ends at a comma, else at a blank searched from one character past the
  // start, so a single blank right after the colon does not end the token.
  if (const std::size_t colon = lowered.find("junos:"); colon != npos) {
    const std::size_t start = colon + 6;
    std::size_t end = text.find(',', start);
    if (end == npos) end = start + 1 <= text.size() ? text.find(' ', start + 1) : npos;
    if (end == npos) end = text.size();
    return "JUNOS " + util::trimBlank(text.substr(start, end - start));
  }
  // A bracketed token such as "[18.4R2]" counts when it starts with a digit and holds a full stop.
  if (const std::size_t open = text.find('['); open != npos) {
    const std::size_t close = text.find(']', open);
    if (close != npos && close > open + 1) {
      const std::string inner = util::trimBlank(text.substr(open + 1, close - open - 1));
      if (!inner.empty() && isDigit(inner[0]) && inner.find('.') != npos) return "JUNOS " + inner;
    }
  }
  // A version-looking run of digits, full stops, R and hyphens ("18.4R2-S3" gives 18.4R2).
  for (std::size_t i = 0; i + 5 < text.size(); ++i) {
    if (!isDigit(text[i])) continue;
    std::size_t end = i;
    bool dot = false, release = false;
    while (end < text.size()) {
      const char c = text[end];
      if (c == '.') dot = true;
      else if (c == 'R' || c == 'r') release = true;
      else if (!isDigit(c) && c != '-') break;
      ++end;
    }
    const std::string_view run = text.substr(i, end - i);
    // Runs without a full stop, or of three characters or fewer such as "1.2", are skipped.
    if (!dot || run.size() <= 3) continue;
    const std::string trimmed = util::trimChars(run, ".-");
    // A run containing R is taken at once; otherwise the trimmed run must still hold a full stop
    // and exceed three characters, so "10.1.2" passes while "1.2-" trims to "1.2" and does not.
    if (release || (trimmed.find('.') != npos && trimmed.size() > 3)) return "JUNOS " + trimmed;
  }
  return "";
}

// A model token that starts at the first occurrence of one of `patterns` (tried in order)
// and runs to a blank, comma or line end; tokens of two characters or fewer do not count.
std::string modelAfterPattern(std::string_view text, std::initializer_list<std::string_view> patterns) {
  const std::string lowered = util::toLower(text);
  for (std::string_view pattern : patterns) {
    const std::size_t at = lowered.find(pattern);
    if (at == npos) continue;
    // The match position comes from the lowered text, but the token's end is searched in the
    // original text.
    std::size_t end = text.find_first_of(" ,\r\n", at);
    if (end == npos) end = text.size();
    const std::string token = util::trimBlank(text.substr(at, end - at));
    if (token.size() > 2) return util::toUpper(token);
  }
  return "";
}

}  // namespace

// A failed response gives an empty inventory. Each varbind fills at most one field: a non-string
// value writes an empty string, and a later varbind of the same column overwrites an earlier one.
EntityInventory parseEntityInventory(const SnmpResult& response) {
  EntityInventory inventory;
  if (!response.success) return inventory;
  for (const VarBind& vb : response.varBinds) {
    for (const EntityColumn& c : kEntityColumns) {
      if (!hasEntityColumn(vb.oid, c.column)) continue;
      inventory.*c.field = vb.value.kind() == svkString ? vb.value.strVal() : std::string();
      break;
    }
  }
  return inventory;
}

// Each vendor has its own marker and delimiters. Cisco cuts at a comma before a blank, while the
// default cut tries a blank first; the HP, Aruba, Arista and Extreme markers are case-sensitive.
std::string parseOsVersion(std::string_view text, SnmpVendor vendor) {
  switch (vendor) {
    case vndCisco: return cutOrEmpty(text, {.marker = "version ", .delimiters = {",", " "}});
    case vndJuniper: return junosVersion(text);
    case vndScreenos:
      return cutOrEmpty(text, {.marker = "screenos ", .delimiters = {",", " "}, .prefix = "ScreenOS "});
    case vndHp:
    case vndAruba: return cutOrEmpty(text, {.marker = "revision ", .ignoreCase = false, .delimiters = {",", " "}});
    case vndArista:
      return cutOrEmpty(text, {.marker = "version ", .ignoreCase = false, .delimiters = {" "}, .prefix = "EOS "});
    case vndExtreme:
      return cutOrEmpty(text,
                        {.marker = "version ", .ignoreCase = false, .delimiters = {" "}, .prefix = "ExtremeXOS "});
    // The first " v" in the lowered text starts the token, which ends at the next blank; for
    // example "... v4.4.57 ..." gives "4.4.57".
    case vndUbiquiti: return cutOrEmpty(text, {.marker = " v", .delimiters = {" "}});
    case vndBrocade:
      return cutOrEmpty(text,
                        {.marker = "fabric os ", .delimiters = {" "}, .prefix = "Fabric OS ", .delimiterSearchOffset = 1});
    // The last " v" is used, so an earlier word starting with v is passed over.
    case vndAvaya: return cutOrEmpty(text, {.marker = " v", .lastOccurrence = true, .delimiters = {" "}});
    case vndPaloalto: return cutOrEmpty(text, {.marker = "pan-os ", .delimiters = {" "}, .prefix = "PAN-OS "});
    case vndFortinet:
      // A blank right after "fortios " is ignored, and the cut runs to the end of the text
      // instead.
      return cutOrEmpty(text,
                        {.marker = "fortios ", .delimiters = {" "}, .prefix = "FortiOS ", .blankAtStartIsNone = true});
    case vndCheckpoint: return cutOrEmpty(text, {.marker = "gaia ", .delimiters = {" "}, .prefix = "Gaia "});
    case vndSonicwall: return cutOrEmpty(text, {.marker = "sonicos ", .delimiters = {" "}, .prefix = "SonicOS "});
    case vndUnknown:
    case vndDell:
    case vndMellanox:
    default: return cutOrEmpty(text, {.marker = "version ", .delimiters = {" ", ","}});
  }
}

// Tests run in order and the first match wins: the Mellanox prefixes come before Cisco's, so
// "sn2410" is Mellanox. "mr" counts as Cisco only when a digit follows it.
SnmpVendor inferVendorFromModel(std::string_view model) {
  const std::string m = util::toLower(model);
  const auto starts = [&](std::string_view p) { return util::startsWith(m, p); };
  const auto has = [&](std::string_view p) { return m.find(p) != npos; };
  if (starts("msn") || starts("sn2") || starts("sn3") || starts("sn4") || has("spectrum")) return vndMellanox;
  for (std::string_view p : {"ws-", "c9", "n9k", "n5k", "n3k", "asr", "isr", "catalyst", "cw9"})
    if (starts(p)) return vndCisco;
  if (has("meraki")) return vndCisco;
  if (m.size() >= 3 && starts("mr") && isDigit(m[2])) return vndCisco;
  for (std::string_view p : {"ex", "qfx", "mx", "srx", "acx"})
    if (starts(p)) return vndJuniper;
  if (starts("j9") || starts("jl") || has("procurve")) return vndHp;
  // The Dell prefixes s4, s5 and s6 need at least four characters, so a bare "s4" stays unknown.
  if (m.size() >= 4 && (starts("s4") || starts("s5") || starts("s6"))) return vndDell;
  if (has("powerconnect") || has("force10")) return vndDell;
  if (starts("dcs-") || (m.size() >= 4 && starts("720"))) return vndArista;
  if (starts("x4") || starts("x6") || starts("x8") || has("summit") || has("extremexos")) return vndExtreme;
  return vndUnknown;
}

std::string parseJunosModel(std::string_view sysDescr) {
  // Patterns are tried in list order, and the first one found anywhere wins: "Juniper Networks
  // ex4200-48t switch" matches "ex4" and gives "EX4200-48T".
  return modelAfterPattern(sysDescr, {"ex-", "ex2", "ex3", "ex4", "ex8", "ex9", "qfx", "mx", "srx", "ptx", "acx", "nfx"});
}

std::string parseScreenosModel(std::string_view sysDescr) {
  return modelAfterPattern(sysDescr, {"netscreen-", "ssg-", "isg-", "ns-"});
}

// Scans left to right for a letter pair followed by a digit: cw, mv/mw/mr or ms. A candidate runs
// over digits and its pair's extra characters, and the first long enough one wins, so "Meraki
// MS220-8P Cloud Managed Switch" gives "MS220-8P".
std::string parseMerakiModel(std::string_view sysDescr) {
  const std::string text = util::trimBlank(sysDescr);
  // Text of two characters or fewer cannot hold a letter pair and a digit.
  if (text.size() <= 2) return "";
  const std::string lowered = util::toLower(text);
  // A candidate runs from i over the characters of `run` starting at i + 2.
  const auto candidate = [&](std::size_t i, std::string_view run, std::size_t longerThan) -> std::string {
    std::size_t end = i + 2;
    while (end < text.size() && (isDigit(text[end]) || run.find(text[end]) != npos)) ++end;
    const std::string c = util::trimBlank(std::string_view(text).substr(i, end - i));
    return c.size() > longerThan ? util::toUpper(c) : std::string();
  };
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const char a = lowered[i], b = lowered[i + 1];
    if (!isDigit(text[i + 2])) continue;
    if (a == 'c' && b == 'w') {
      if (auto c = candidate(i, "-/DEIdei", 3); !c.empty()) return c;
    }
    if (a == 'm' && (b == 'v' || b == 'w' || b == 'r')) {
      if (auto c = candidate(i, "HIXhix", 2); !c.empty()) return c;
    }
    if (a == 'm' && b == 's') {
      if (auto c = candidate(i, "Pp-", 3); !c.empty()) return c;
    }
  }
  return "";
}

// Only an ASCII lower-case first letter is raised, and the rest is left as it is: "cisco ios"
// gives "Cisco ios".
std::string capitalised(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace snmp::monitoring
