// The address walk reads the index of ipAdEntAddr (the address itself), not its value, so an
// agent that answers the column with an odd value type still yields its addresses.
#include "snmp/monitoring/ip_poll.hpp"

#include <nlohmann/json.hpp>

#include "netmap/device_ips.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/netmap_database.hpp"
#include "snmp/monitoring/device_settings.hpp"
#include "snmp/queries/target.hpp"
#include "snmp/store/device_rows.hpp"

namespace snmp::monitoring {

namespace {

constexpr std::int64_t kIpWalkTimeoutMs = 5000;
constexpr std::int64_t kIpWalkMaxRequests = 1000;
const Oid kIpAdEntAddr{1, 3, 6, 1, 2, 1, 4, 20, 1, 1};

}  // namespace

std::vector<std::string> pollDeviceIpAddresses(SnmpPoller& poller, const util::Json& device) {
  std::vector<std::string> addresses;
  if (isSnmpDisabled(device)) return addresses;
  // One consistent copy of the poller-wide settings, so a reload cannot tear the credentials.
  const queries::SnmpTarget target = pollTarget(device, poller.settings(), kIpWalkTimeoutMs);
  const SnmpResult result = queries::targetWalk(target, kIpAdEntAddr, kIpWalkMaxRequests);
  if (!result.success || result.varBinds.empty()) return addresses;
  for (const VarBind& vb : result.varBinds) {
    if (vb.oid.size() < 4) continue;
    const auto n = vb.oid.size();
    const std::string address = std::to_string(vb.oid[n - 4]) + "." + std::to_string(vb.oid[n - 3]) + "." +
                                std::to_string(vb.oid[n - 2]) + "." + std::to_string(vb.oid[n - 1]);
    if (address == "0.0.0.0" || address == "127.0.0.1") continue;
    addresses.push_back(address);
  }
  if (addresses.empty()) return addresses;
  if (const netmap::NetMapDatabasePtr map = netmap::globalNetMapDb()) {
    if (const std::optional<util::Json> mapDevice = netmap::getMapDeviceByIp(*map, rowText(device, "ip"))) {
      netmap::storeDeviceIpList(*map, mapDevice->at("id").get<std::int64_t>(), addresses, "snmp");
    }
  }
  return addresses;
}

void pollAllIpAddresses(SnmpPoller& poller) {
  std::size_t total = 0;
  for (const util::Json& device : store::getAllSnmpDevices(*poller.db)) {
    if (isSnmpDisabled(device)) continue;
    total += pollDeviceIpAddresses(poller, device).size();
  }
  (void)total;  // counted, not reported
}

}  // namespace snmp::monitoring
