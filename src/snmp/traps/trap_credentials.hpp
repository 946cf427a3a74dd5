// What the trap receiver trusts: the process-wide SNMPv3 user list (one entry per user
// name, from snmp_config.json and then from every v3 device of the store) and the
// poller-wide v2c read community of snmp_config.json.
//
// Contract: the list is filled by the loaders and emptied only by a reload. Pass phrases and
// communities are held in memory as the file and the store give them (decrypted) and are
// never logged or returned: lookups hand out copies to the decoder only. Protocol texts map
// through the tables of this file (lower-cased; unknown names give SHA, AES and authPriv).
// Every operation takes the list's lock for one short step; addV3TrapCredential writes its
// log line while holding it (the only nesting: list lock, then console lock). Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "snmp/engine/records.hpp"
#include "snmp/store/snmp_database.hpp"

namespace snmp::traps {

SnmpAuthProtocol trapAuthProtocol(const std::string& text);
SnmpPrivProtocol trapPrivProtocol(const std::string& text);
SnmpSecurityLevel trapSecurityLevel(const std::string& text);

void addV3TrapCredential(const std::string& userName, const std::string& authPassword,
                         const std::string& privPassword, SnmpAuthProtocol authProtocol,
                         SnmpPrivProtocol privProtocol, SnmpSecurityLevel securityLevel);
// snmp_config.json beside the program.
void loadV3CredentialsFromConfig();
void loadV3CredentialsFromConfigFile(const std::filesystem::path& path);
void loadV3CredentialsFromDevices(store::SnmpDatabase& db);
// Empties the list and the community, then loads both sources again.
void reloadV3TrapCredentials(store::SnmpDatabase& db);
// Empties the list and forgets the community (module start and tests).
void clearV3TrapCredentials();

// A copy of the entry whose user name equals `userName` exactly.
std::optional<SnmpV3Credentials> findV3TrapCredential(std::string_view userName);
std::size_t v3TrapCredentialCount();

// The configuration's `v2c_community_read` when the file sets it to a non-empty text.
std::optional<std::string> configuredTrapCommunity();
// Constant-time comparison of two secrets (the length is not hidden).
bool secretEquals(std::string_view a, std::string_view b);

}  // namespace snmp::traps
