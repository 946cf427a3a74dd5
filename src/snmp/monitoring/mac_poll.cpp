/*
 * Reads one device's MAC forwarding table and replaces the stored table with it, naming each entry
 * after the stored interface with the same ifIndex. For v3 the target is built from the row's own
 * settings; for v2c it uses the row community with the poller-wide fallback. The stored table is
 * cleared only after a successful, non-empty query.
 */
#include "snmp/monitoring/mac_poll.hpp"

#include <map>
#include <nlohmann/json.hpp>

#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/discovery_log.hpp"
#include "snmp/queries/connection_test.hpp"
#include "snmp/store/interfaces.hpp"
#include "snmp/store/inventory.hpp"
#include "util/strings.hpp"

namespace snmp::monitoring {

// The word is compared lower-cased, so "AuthPriv" and "authpriv" both give slAuthPriv. Any other
// word, the empty one included, gives slNoAuthNoPriv.
SnmpSecurityLevel macPollSecurityLevel(const std::string& word) {
  const std::string w = util::toLower(word);
  if (w == "authnopriv") return slAuthNoPriv;
  if (w == "authpriv") return slAuthPriv;
  return slNoAuthNoPriv;
}

std::int64_t pollMacTable(SnmpPoller& poller, const util::Json& device) {
  return pollMacTable(*poller.db, poller.settings(), device);
}

std::int64_t pollMacTable(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& device,
                          std::int64_t timeoutMs) {
  const std::string ip = rowText(device, "ip");
  const std::int64_t port = rowInt(device, "snmp_port", 161);
  const std::int64_t id = rowInt(device, "id", 0);
  const std::string name = rowText(device, "name", "Unknown");
  const std::string community = pollCommunity(rowText(device, "snmp_community"), settings.globalCommunity);
  const std::string version = rowTextOr(device, "snmp_version", "2c");
  const std::string user = rowTextOr(device, "v3_user");

  const SnmpOptions options{timeoutMs, 2, port};
  queries::SnmpTarget target;
  // A row that says v3 but names no user falls back to v2c with the community. The v3 settings
  // come from the row only, with no poller-wide defaults.
  if ((version == "v3" || version == "3") && !user.empty()) {
    SnmpV3Credentials credentials;
    credentials.userName = user;
    credentials.authProtocol = authProtocolOrNone(rowTextOr(device, "v3_auth_protocol"));
    credentials.authPassword = rowTextOr(device, "v3_auth_password");
    credentials.privProtocol = privProtocolOrNone(rowTextOr(device, "v3_priv_protocol"));
    credentials.privPassword = rowTextOr(device, "v3_priv_password");
    credentials.securityLevel = macPollSecurityLevel(rowTextOr(device, "v3_security_level", "noAuthNoPriv"));
    target = queries::v3Target(ip, credentials, options);
  } else {
    target = queries::v2cTarget(ip, community, options);
  }

  const queries::MacTableResult result = queries::queryMacAddressTable(target);
  if (!result.success) {
    discoveryLog("[SNMP MAC] Failed to get MAC table from " + name + ": " + result.error);
    return 0;
  }
  if (result.entries.empty()) {
    discoveryLog("[SNMP MAC] Empty MAC table from " + name);
    return 0;
  }

  // Maps ifIndex to description. Interfaces with index 0 or no description are left out, so
  // entries on those ports are saved with an empty name.
  std::map<std::int64_t, std::string> portNames;
  for (const util::Json& interface : store::getDeviceInterfaces(db, id)) {
    const std::int64_t index = rowIntOr(interface, "if_index", 0);
    const std::string descr = rowTextOr(interface, "if_descr");
    if (index > 0 && !descr.empty()) portNames[index] = descr;
  }

  // The clear comes after both early returns, so a device that fails or answers nothing keeps its
  // previous table.
  store::clearMacTable(db, id);
  for (const queries::MacTableEntry& e : result.entries) {
    const auto named = e.ifIndex > 0 ? portNames.find(e.ifIndex) : portNames.end();
    store::saveMacTableEntry(db, id,
                             store::MacTableEntry{.macAddress = e.macAddress,
                                                  .ifIndex = e.ifIndex,
                                                  .ifName = named != portNames.end() ? named->second : "",
                                                  .bridgePort = e.bridgePort,
                                                  .vlan = e.vlan,
                                                  .status = e.status});
  }
  // Each reported entry was saved, so the count equals the number of rows written.
  return static_cast<std::int64_t>(result.entries.size());
}

}  // namespace snmp::monitoring
