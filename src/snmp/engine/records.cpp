// Texts of the engine's enumerations. These texts appear in logs, API answers and stored
// rows, so they are kept exactly as users and stored data know them.
#include "snmp/engine/records.hpp"

#include <iterator>

namespace snmp {
namespace {

template <std::size_t N>
std::string lookup(const char* const (&table)[N], int value) {
  return value >= 0 && static_cast<std::size_t>(value) < N ? table[value] : "";
}

}  // namespace

SnmpV3Credentials copySnmpV3Credentials(const SnmpV3Credentials& credentials) { return credentials; }

std::string authProtocolName(SnmpAuthProtocol protocol) {
  static constexpr const char* names[] = {"none", "MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"};
  return lookup(names, protocol);
}

std::string privProtocolName(SnmpPrivProtocol protocol) {
  static constexpr const char* names[] = {"none", "DES", "AES", "AES-192", "AES-256"};
  return lookup(names, protocol);
}

std::string securityLevelName(SnmpSecurityLevel level) {
  static constexpr const char* names[] = {"slNoAuthNoPriv", "slAuthNoPriv", "", "slAuthPriv"};
  return lookup(names, level);
}

std::string errorStatusName(int status) {
  static constexpr const char* names[] = {
      "noError",     "tooBig",     "noSuchName",        "badValue",           "readOnly",
      "genErr",      "noAccess",   "wrongType",         "wrongLength",        "wrongEncoding",
      "wrongValue",  "noCreation", "inconsistentValue", "resourceUnavailable", "commitFailed",
      "undoFailed",  "authorizationError", "notWritable", "inconsistentName"};
  return lookup(names, status);
}

std::string vendorName(SnmpVendor vendor) {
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
  return protocol <= ppAes256 ? static_cast<std::int64_t>(protocol) * 8 : 0;
}

}  // namespace snmp
