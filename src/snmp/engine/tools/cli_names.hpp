// Protocol and security-level words of the SNMP test drivers' command lines (snmp-probe,
// snmp-query, snmp-discover), read one way: the engine's own protocol names in any case,
// plus the aliases net-snmp's tools accept (SHA1, AES128, AES192, AES256). nullopt for a word
// none of them names; each driver reports that as its usage error.
#pragma once

#include <optional>
#include <string>

#include "snmp/engine/records.hpp"
#include "util/strings.hpp"

namespace snmp::cli {

inline std::optional<SnmpAuthProtocol> authProtocolFromName(const std::string& name) {
  const std::string n = util::toUpper(name);
  for (int p = apNone; p <= apSha512; ++p)
    if (util::toUpper(authProtocolName(static_cast<SnmpAuthProtocol>(p))) == n) return static_cast<SnmpAuthProtocol>(p);
  if (n == "SHA1") return apSha;
  return std::nullopt;
}

inline std::optional<SnmpPrivProtocol> privProtocolFromName(const std::string& name) {
  const std::string n = util::toUpper(name);
  if (n == "DES") return ppDes;
  if (n == "AES" || n == "AES128") return ppAes;
  if (n == "AES-192" || n == "AES192") return ppAes192;
  if (n == "AES-256" || n == "AES256") return ppAes256;
  if (n == "NONE") return ppNone;
  return std::nullopt;
}

inline std::optional<SnmpSecurityLevel> securityLevelFromName(const std::string& name) {
  const std::string n = util::toLower(name);
  if (n == "noauthnopriv") return slNoAuthNoPriv;
  if (n == "authnopriv") return slAuthNoPriv;
  if (n == "authpriv") return slAuthPriv;
  return std::nullopt;
}

}  // namespace snmp::cli
