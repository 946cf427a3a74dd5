/*
 * Polls one device in stages: capability discovery when the stored record is not usable, then the
 * system poll, which decides whether the device is online, then resources, interfaces and the
 * alert rules. The interface status list is read before any stage writes, so the interface rule
 * compares against the previous poll's state. The row is read again from the store after the
 * system poll and once more before the alerts, so later stages see what earlier stages stored. The
 * interface poll gets the row as passed in.
 */
#include "snmp/monitoring/device_poll.hpp"

#include <nlohmann/json.hpp>

#include "snmp/capabilities/capability_discovery.hpp"
#include "snmp/monitoring/alert_rules.hpp"
#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/interface_poll.hpp"
#include "snmp/monitoring/resource_poll.hpp"
#include "snmp/monitoring/system_poll.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/store/poll_results.hpp"

namespace snmp::monitoring {

// Usable means discovery completed, a CPU OID is known and at least one memory OID is known;
// anything less makes this poll run discovery again.
bool capabilitiesUsable(const std::optional<store::DeviceCapabilities>& caps) {
  return caps && caps->discoveryStatus == "complete" && !caps->cpuOid.empty() &&
         (!caps->memTotalOid.empty() || !caps->memFreeOid.empty() || !caps->memUsedOid.empty());
}

void pollDevice(SnmpPoller& poller, const util::Json& row, bool pollInterfacesToo) {
  pollDevice(*poller.db, poller.settings(), row, pollInterfacesToo);
}

void pollDevice(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& row, bool pollInterfacesToo,
                const DevicePollOptions& options) {
  if (isSnmpDisabled(row)) return;
  const std::int64_t id = rowInt(row, "id", 0);

  if (!capabilitiesUsable(store::getDeviceCapabilities(db, id)))
    capabilities::discoverDeviceCapabilities(db, row, settings.globalCommunity,
                                             buildDeviceV3Config(row, settings.globalV3), options.discoveryTimeoutMs);

  const std::vector<store::InterfaceStatus> snapshot = store::getInterfaceStatusList(db, id);
  const bool online = pollSystemInfo(db, settings, row);

  bool freshRow = false;
  std::string uptime;
  if (online) {
    if (const std::optional<util::Json> fresh = store::getSnmpDeviceById(db, id)) {
      freshRow = true;
      pollResources(db, settings, *fresh);
      uptime = rowTextOr(*fresh, "sys_uptime");
    }
  }

  if (pollInterfacesToo) pollInterfaces(db, settings, row);

  // Alerts need both an answer to the system poll and a row read back from the store; the uptime
  // they compare is the one read before the resource poll.
  if (online && freshRow)
    if (const std::optional<util::Json> newest = store::getSnmpDeviceById(db, id))
      checkAlerts(db, *newest, uptime, snapshot);
}

}  // namespace snmp::monitoring
