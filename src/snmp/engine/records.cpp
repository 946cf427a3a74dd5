// Texts of the engine's enumerations. These texts appear in logs, API answers and stored
// rows, so they are kept exactly as users and stored data know them.
#include "snmp/engine/records.hpp"

#include <iterator>
#include <string_view>
#include <utility>

namespace snmp {
namespace {

template <std::size_t N>
std::string lookup(const char* const (&table)[N], int value) {
  // Negative or past-the-end values, including enum values without a text, give "".
  return value >= 0 && static_cast<std::size_t>(value) < N ? table[value] : "";
}

// Only ASCII A–Z in `text` is lowered, so `lowerName` must already be lower-case, as every table
// name here is; texts of different lengths never match.
bool equalsIgnoringAsciiCase(const std::string& text, std::string_view lowerName) {
  if (text.size() != lowerName.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lowerName[i]) return false;
  }
  return true;
}

}  // namespace

// Returned by value; the record owns its strings, so the copy shares nothing with `credentials`.
SnmpV3Credentials copySnmpV3Credentials(const SnmpV3Credentials& credentials) { return credentials; }

std::optional<SnmpAuthProtocol> authProtocolFromText(const std::string& text) {
  static const std::pair<const char*, SnmpAuthProtocol> kNames[] = {
      {"md5", apMd5},       {"sha", apSha},        {"sha1", apSha},      {"sha-1", apSha},
      {"sha224", apSha224}, {"sha-224", apSha224}, {"sha256", apSha256}, {"sha-256", apSha256},
      {"sha384", apSha384}, {"sha-384", apSha384}, {"sha512", apSha512}, {"sha-512", apSha512}};
  // A linear scan where the first match wins; e.g. "Sha-256" lowers to "sha-256" and gives
  // apSha256. An empty text matches no name and gives nullopt.
  for (const auto& [name, protocol] : kNames)
    if (equalsIgnoringAsciiCase(text, name)) return protocol;
  return std::nullopt;
}

std::optional<SnmpPrivProtocol> privProtocolFromText(const std::string& text) {
  static const std::pair<const char*, SnmpPrivProtocol> kNames[] = {
      {"des", ppDes},       {"aes", ppAes},        {"aes128", ppAes},    {"aes-128", ppAes},
      {"aes192", ppAes192}, {"aes-192", ppAes192}, {"aes256", ppAes256}, {"aes-256", ppAes256}};
  for (const auto& [name, protocol] : kNames)
    if (equalsIgnoringAsciiCase(text, name)) return protocol;
  return std::nullopt;
}

std::string authProtocolName(SnmpAuthProtocol protocol) {
  static constexpr const char* names[] = {"none", "MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"};
  return lookup(names, protocol);
}

std::string privProtocolName(SnmpPrivProtocol protocol) {
  static constexpr const char* names[] = {"none", "DES", "AES", "AES-192", "AES-256"};
  return lookup(names, protocol);
}

std::string securityLevelName(SnmpSecurityLevel level) {
  // Slot 2 is empty because no security level has the value 2, so lookup gives "" for it and
  // slAuthPriv (3) lands on index 3.
  static constexpr const char* names[] = {"slNoAuthNoPriv", "slAuthNoPriv", "", "slAuthPriv"};
  return lookup(names, level);
}

// The table has 19 entries indexed by status, so 0..18 have texts; 19 or any negative status gives
// "".
std::string errorStatusName(int status) {
  static constexpr const char* names[] = {
      "noError",     "tooBig",     "noSuchName",        "badValue",           "readOnly",
      "genErr",      "noAccess",   "wrongType",         "wrongLength",        "wrongEncoding",
      "wrongValue",  "noCreation", "inconsistentValue", "resourceUnavailable", "commitFailed",
      "undoFailed",  "authorizationError", "notWritable", "inconsistentName"};
  return lookup(names, status);
}

std::string vendorName(SnmpVendor vendor) {
  // The order must follow the SnmpVendor values 0..16, because lookup indexes the table by the
  // enum's value.
  static constexpr const char* names[] = {"unknown", "cisco",   "juniper",  "screenos", "hp",       "aruba",
                                          "dell",    "arista",  "mellanox", "extreme",  "ubiquiti", "brocade",
                                          "avaya",   "paloalto", "fortinet", "checkpoint", "sonicwall"};
  return lookup(names, vendor);
}

std::string neighborProtocolName(NeighborProtocol protocol) {
  static constexpr const char* names[] = {"LLDP", "CDP"};
  return lookup(names, protocol);
}

std::int64_t privKeyLength(SnmpPrivProtocol protocol) {
  // Multiplies the enum value by 8; e.g. ppAes192 (3) gives 24 and ppNone gives 0. Values above
  // ppAes256 give 0 rather than a larger length.
  return protocol <= ppAes256 ? static_cast<std::int64_t>(protocol) * 8 : 0;
}

}  // namespace snmp
