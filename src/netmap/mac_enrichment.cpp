/*
 * Fills in the MAC addresses of discovered devices. enrichMacFromArp reads the candidates and the
 * ARP source devices from the store, then finds each source's SNMP settings (the row by address,
 * then the full row by its id). It walks each ARP table with SNMPv2c or v3, merges all tables into
 * one address-to-MAC map, and writes the MAC of each candidate whose address the map holds.
 * enrichMacFromHostnames instead parses each candidate's host name with extractMacFromHostname.
 * Both count only writes that setDiscoveredMac confirms.
 */
#include "netmap/mac_enrichment.hpp"

#include <unordered_map>

#include "netmap/enrichment_lists.hpp"
#include "netmap/text_match.hpp"
#include "snmp/queries/arp_table.hpp"
#include "snmp/store/device_rows.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
using util::consoleLine;

bool isHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f'); }

// Twelve hex digits at `from`, as "AA:BB:...", or "".
std::string macAt(std::string_view text, std::size_t from) {
  // The length check comes first, so every index read below is inside the text.
  if (text.size() < from + 12) return "";
  std::string mac;
  for (std::size_t i = 0; i < 12; ++i) {
    if (!isHex(text[from + i])) return "";
    // A colon goes before every pair after the first: "001A2B3C4D5E" becomes "00:1A:2B:3C:4D:5E".
    // Letter case is kept as given.
    if (i > 0 && i % 2 == 0) mac += ':';
    mac += text[from + i];
  }
  return mac;
}

std::string textOr(const util::Json& row, const char* key, const char* fallback) {
  const auto it = row.find(key);
  // A key that is missing or holds a non-string value, such as a number or null, answers the
  // fallback.
  return it != row.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::string withoutDashes(std::string_view text) {
  std::string out;
  // Upper-cases the text and drops '-' and '_': "sha-256" becomes "SHA256", and "aes_128" becomes
  // "AES128".
  for (char ch : asciiUpper(text))
    if (ch != '-' && ch != '_') out += ch;
  return out;
}
}  // namespace

snmp::SnmpAuthProtocol authProtocolFromText(std::string_view text) {
  const std::string t = withoutDashes(text);
  if (t == "SHA" || t == "SHA1") return snmp::apSha;
  if (t == "SHA224") return snmp::apSha224;
  if (t == "SHA256") return snmp::apSha256;
  if (t == "SHA384") return snmp::apSha384;
  if (t == "SHA512") return snmp::apSha512;
  // Any other text, including empty text, means MD5.
  return snmp::apMd5;
}

snmp::SnmpPrivProtocol privProtocolFromText(std::string_view text) {
  const std::string t = withoutDashes(text);
  if (t == "AES" || t == "AES128") return snmp::ppAes;
  if (t == "AES192") return snmp::ppAes192;
  if (t == "AES256") return snmp::ppAes256;
  // Any other text, including empty text, means DES.
  return snmp::ppDes;
}

std::string extractMacFromHostname(std::string_view hostname) {
  const std::string upper = asciiUpper(hostname);
  // More than 14 characters means at least "SEP" plus 12, as in "SEP001A2B3C4D5E".
  if (upper.size() > 14 && upper.starts_with("SEP"))
    if (auto mac = macAt(upper, 3); !mac.empty()) return mac;
  // "AXIS-" is tried first because with "AXIS" alone the dash would sit where the first hex digit
  // is expected. The starts_with check guarantees the subtraction below cannot wrap.
  for (std::string_view prefix : {std::string_view("AXIS-"), std::string_view("AXIS")}) {
    if (!upper.starts_with(prefix)) continue;
    if (upper.size() - prefix.size() > 11)
      if (auto mac = macAt(upper, prefix.size()); !mac.empty()) return mac;
  }
  std::string compact;
  for (char ch : upper)
    if (ch != '-' && ch != '_' && ch != '.') compact += ch;
  // Slides one character at a time, so a run need not start at an even position.
  // "CAM_001A2B3C4D5E.LAN" compacts to "CAM001A2B3C4D5ELAN"; starts 0 to 2 hit 'M', and start 3
  // gives "00:1A:2B:3C:4D:5E".
  for (std::size_t from = 0; from + 12 <= compact.size(); ++from) {
    const std::string_view run(compact.data() + from, 12);
    if (run == "000000000000" || run == "FFFFFFFFFFFF") continue;
    if (auto mac = macAt(compact, from); !mac.empty()) return mac;
  }
  return "";
}

EnrichmentTally enrichMacFromArp(NetMapDatabase& store, snmp::store::SnmpDatabase* snmpStore) {
  const auto candidates = getDevicesNeedingMac(store);
  if (candidates.empty()) {
    consoleLine("[Enrichment] No devices need MAC enrichment");
    // With no candidates, the answer is an all-zero tally and no SNMP queries are made.
    return {};
  }
  EnrichmentTally tally{0, static_cast<std::int64_t>(candidates.size())};
  consoleLine("[Enrichment] Found " + std::to_string(candidates.size()) + " devices needing MAC addresses");
  const auto sources = getArpSourceDevices(store);
  if (sources.empty()) {
    consoleLine("[Enrichment] No L3 devices configured for ARP queries");
    // Candidates are still counted even though none could be updated.
    return tally;
  }
  consoleLine("[Enrichment] Querying ARP tables from " + std::to_string(sources.size()) + " L3 devices");

  const snmp::SnmpOptions options{.timeoutMs = 5000, .retries = 3, .port = 161};
  // A later source overwrites an earlier one's MAC for the same address, so the last role in
  // getArpSourceDevices order wins.
  std::unordered_map<std::string, std::string> combined(32);
  for (const auto& source : sources) {
    const std::string ip = textOr(source, "ip", "");
    const std::string name = textOr(source, "name", "");
    if (ip.empty()) continue;
    consoleLine("[Enrichment] Querying ARP from " + name + " (" + ip + ")");
    // The row by address carries no secrets: the community and the v3 settings come from the
    // full row of the same device.
    const auto byAddress = snmpStore ? snmp::store::getSnmpDeviceByIp(*snmpStore, ip) : std::nullopt;
    const auto settings =
        byAddress ? snmp::store::getSnmpDeviceById(*snmpStore, byAddress->value("id", std::int64_t{0})) : std::nullopt;
    if (!settings) {
      consoleLine("[Enrichment] No SNMP config found for " + ip + " - skipping");
      continue;
    }
    const std::string version = textOr(*settings, "snmp_version", "2c");
    snmp::queries::ArpTableResult result;
    // Only "3" and "v3" select SNMPv3; any other value, including a missing one read as "2c", uses
    // the community.
    if (version == "3" || version == "v3") {
      snmp::SnmpV3Credentials credentials;
      credentials.userName = textOr(*settings, "v3_user", "");
      if (credentials.userName.empty()) {
        consoleLine("[Enrichment] No SNMPv3 credentials for " + ip);
        continue;
      }
      credentials.authProtocol = authProtocolFromText(textOr(*settings, "v3_auth_protocol", "SHA"));
      credentials.authPassword = textOr(*settings, "v3_auth_password", "");
      credentials.privProtocol = privProtocolFromText(textOr(*settings, "v3_priv_protocol", "AES"));
      credentials.privPassword = textOr(*settings, "v3_priv_password", "");
      // The level follows which passwords are set: a privacy password alone already selects
      // authPriv, an authentication password alone selects authNoPriv, and neither selects
      // noAuthNoPriv.
      credentials.securityLevel = !credentials.privPassword.empty()   ? snmp::slAuthPriv
                                  : !credentials.authPassword.empty() ? snmp::slAuthNoPriv
                                                                      : snmp::slNoAuthNoPriv;
      result = snmp::queries::getArpTableV3(ip, credentials, options);
    } else {
      // "public" is used when the row holds no community text.
      result = snmp::queries::getArpTable(ip, textOr(*settings, "snmp_community", "public"), options);
    }
    if (!result.success) {
      consoleLine("[Enrichment] Failed to get ARP from " + name + ": " + result.error);
      continue;
    }
    consoleLine("[Enrichment] Got " + std::to_string(result.entries.size()) + " ARP entries from " + name);
    for (const auto& entry : result.entries)
      if (!entry.ip.empty() && !entry.mac.empty()) combined[entry.ip] = entry.mac;
  }
  consoleLine("[Enrichment] Combined ARP table has " + std::to_string(combined.size()) + " entries");

  for (const auto& candidate : candidates) {
    const std::string ip = textOr(candidate, "ip", "");
    // Placeholder records whose ip holds "MAC:..." are skipped here too.
    if (ip.empty() || ip.starts_with("MAC:")) continue;
    const auto found = combined.find(ip);
    if (found == combined.end()) continue;
    // A write that changed no record is neither logged nor counted.
    if (!setDiscoveredMac(store, candidate.value("id", std::int64_t{0}), found->second)) continue;
    consoleLine("[Enrichment] Set MAC for " + ip + " -> " + found->second);
    ++tally.updated;
  }
  return tally;
}

EnrichmentTally enrichMacFromHostnames(NetMapDatabase& store) {
  const auto candidates = getDevicesNeedingMac(store);
  // With no candidates, the answer is an all-zero tally and no console line is printed.
  if (candidates.empty()) return {};
  EnrichmentTally tally{0, static_cast<std::int64_t>(candidates.size())};
  consoleLine("[Enrichment] Trying hostname-based MAC extraction for " + std::to_string(candidates.size()) +
              " devices");
  for (const auto& candidate : candidates) {
    const std::string hostname = textOr(candidate, "hostname", "");
    if (hostname.empty()) continue;
    const std::string mac = extractMacFromHostname(hostname);
    if (mac.empty()) continue;
    if (!setDiscoveredMac(store, candidate.value("id", std::int64_t{0}), mac)) continue;
    consoleLine("[Enrichment] Extracted MAC from hostname: " + hostname + " -> " + mac);
    ++tally.updated;
  }
  return tally;
}

}  // namespace netmap
