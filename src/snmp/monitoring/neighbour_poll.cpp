/*
 * Polls the neighbour reports of one device, or of every online device in turn, and stores them
 * against the device's network map entry while tracing each step to the discovery debug log. A
 * single poll queries over v3 or v2c. When the map database exists and holds a device with the
 * same IP, it then replaces that map device's neighbour list under the map lock in one
 * transaction, naming local ports from LLDP or stored interface data. The all-devices pass reports
 * progress through a callback and catches errors per device, so one failing device does not stop
 * the rest.
 */
#include "snmp/monitoring/neighbour_poll.hpp"

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "netmap/map_devices.hpp"
#include "netmap/neighbors.hpp"
#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/discovery_log.hpp"
#include "snmp/monitoring/system_poll.hpp"
#include "snmp/queries/lldp.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/store/interfaces.hpp"
#include "util/database.hpp"
#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

// These are the debug log separator lines: one per device poll, one for the whole pass, one
// between devices within a pass, and one around exception blocks.
const std::string kDeviceRule(44, '=');
const std::string kAllRule(40, '=');
const std::string kDeviceSeparator(40, '-');
const std::string kErrorRule(34, '!');

std::string n(std::int64_t value) { return std::to_string(value); }
const char* flag(bool value) { return value ? "true" : "false"; }

// Both port fields are checked for the four VLAN names. A hit on either side drops the report when
// storing.
bool onReservedVlan(const NeighborInfo& report) {
  for (const char* vlan : {"VLAN 1002", "VLAN 1003", "VLAN 1004", "VLAN 1005"})
    if (util::contains(report.localPort, vlan) || util::contains(report.remotePortId, vlan)) return true;
  return false;
}

// Local port names by LLDP port number or ifIndex: the device's LLDP names first, then the
// stored interfaces' descriptions (or aliases) where LLDP named nothing.
std::unordered_map<std::int64_t, std::string> portNameTable(store::SnmpDatabase& db, std::int64_t deviceId,
                                                            const queries::LocalPortMap& lldpNames) {
  std::unordered_map<std::int64_t, std::string> names;
  for (const auto& [number, name] : lldpNames) {
    names[number] = name;
    discoveryLog("LLDP port " + n(number) + " = " + name);
  }
  for (const util::Json& interface : store::getDeviceInterfaces(db, deviceId)) {
    std::string name = rowTextOr(interface, "if_descr");
    if (name.empty()) name = rowTextOr(interface, "if_alias");
    const std::int64_t index = rowIntOr(interface, "if_index", 0);
    // try_emplace never overwrites, so LLDP names win. With LLDP port 3 = "Gi0/3" and interface 3
    // described "GigabitEthernet0/3", port 3 stays "Gi0/3", while an index that LLDP left out
    // takes the description or, failing that, the alias.
    if (index > 0 && !name.empty()) names.try_emplace(index, name);
  }
  return names;
}

}  // namespace

std::int64_t pollDeviceNeighbors(SnmpPoller& poller, const util::Json& device) {
  return pollDeviceNeighbors(*poller.db, poller.settings(), device);
}

std::int64_t pollDeviceNeighbors(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& device,
                                 std::int64_t timeoutMs) {
  discoveryLog(kDeviceRule);
  discoveryLog("Starting pollDeviceNeighbors");
  const std::int64_t id = rowInt(device, "id", 0);
  discoveryLog("deviceId: " + n(id));
  const std::string name = rowText(device, "name");
  discoveryLog("deviceName: " + name);
  const std::string ip = rowText(device, "ip");
  discoveryLog("ip: " + ip);
  const std::int64_t port = rowInt(device, "snmp_port", 161);
  discoveryLog("port: " + n(port));
  const std::string vendorText = rowText(device, "vendor", "unknown");
  discoveryLog("vendorStr: " + vendorText);
  const SnmpVendor vendor = parseVendorName(vendorText);
  discoveryLog("vendor enum: " + vendorName(vendor));

  // A disabled device gets no request and no store change, and 0 is returned.
  if (isSnmpDisabled(device)) {
    discoveryLog("SNMP disabled, skipping");
    return 0;
  }
  // Each request gets one attempt.
  const SnmpOptions options{timeoutMs, 1, port};
  discoveryLog("config created");
  discoveryLog("Checking SNMP version...");

  queries::NeighborsResult result;
  // v3 is chosen from the row together with the poller-wide default version. Its credentials are
  // built from the row and settings.globalV3.
  const bool v3 = isV3Device(device, settings.globalVersion);
  if (v3) {
    discoveryLog("Using SNMPv3");
    const SnmpV3Credentials credentials = buildDeviceV3Config(device, settings.globalV3);
    discoveryLog("v3Config built, calling getAllNeighborsV3...");
    result = queries::queryAllNeighbors(queries::v3Target(ip, credentials, options), vendor);
    discoveryLog(std::string("getAllNeighborsV3 returned: success=") + flag(result.success) +
                 " neighbors=" + n(static_cast<std::int64_t>(result.neighbors.size())));
  } else {
    discoveryLog("Using SNMPv2c");
    const std::string community = pollCommunity(rowText(device, "snmp_community"), settings.globalCommunity);
    // The community itself never reaches the log; only whether one is set.
    discoveryLog(community.empty() ? "community: " : "community: ********");
    discoveryLog("Calling getAllNeighbors...");
    result = queries::queryAllNeighbors(queries::v2cTarget(ip, community, options), vendor);
    discoveryLog(std::string("getAllNeighbors returned: success=") + flag(result.success) +
                 " neighbors=" + n(static_cast<std::int64_t>(result.neighbors.size())));
  }

  std::vector<NeighborInfo> neighbors;
  queries::LocalPortMap lldpNames;
  // On failure both the neighbour list and the port names stay empty, so found is 0.
  if (!result.success) {
    discoveryLog((v3 ? "v3 error: " : "v2c error: ") + result.error);
  } else {
    neighbors = std::move(result.neighbors);
    lldpNames = std::move(result.localPortNames);
    discoveryLog("Got " + n(static_cast<std::int64_t>(lldpNames.size())) + " LLDP local port descriptions");
  }
  const auto found = static_cast<std::int64_t>(neighbors.size());
  discoveryLog("Got " + n(found) + " neighbors, proceeding to store...");

  // Without a map database, or without a map device at this IP, nothing is stored and found is
  // still returned.
  if (const netmap::NetMapDatabasePtr map = netmap::globalNetMapDb()) {
    if (const std::optional<util::Json> mapDevice = netmap::getMapDeviceByIp(*map, ip)) {
      const std::int64_t mapId = rowIntOr(*mapDevice, "id", 0);
      // A device that did not answer keeps what it reported last time.
      if (!result.success) {
        discoveryLog("Query failed, keeping the stored neighbors of map device " + n(mapId));
        return 0;
      }
      // The port name table costs a database read, so it is built only when there are reports to
      // name.
      const auto portNames = found > 0 ? portNameTable(db, id, lldpNames)
                                       : std::unordered_map<std::int64_t, std::string>{};
      {
        // The clear and the inserts run under the map lock inside one transaction committed at the
        // end. A successful poll with zero reports therefore empties the stored list.
        std::lock_guard hold(map->lock);
        util::Transaction replace(map->db);
        netmap::clearDeviceNeighbors(*map, mapId);
        for (const NeighborInfo& report : neighbors) {
          if (onReservedVlan(report)) continue;
          // The local port name is the table entry for a positive, known localIfIndex; otherwise
          // it is the report's own port text. The remote device id fills two arguments of
          // storeNeighbor.
          const auto named = report.localIfIndex > 0 ? portNames.find(report.localIfIndex) : portNames.end();
          netmap::storeNeighbor(*map, mapId, named != portNames.end() ? named->second : report.localPort,
                                report.remoteDeviceId, report.remotePortId, report.remoteDeviceId, report.remoteIp,
                                report.remotePlatform);
        }
        replace.commit();
      }
      // With nothing found, the function returns here and skips the closing log lines.
      if (found == 0) return 0;
    }
  }
  discoveryLog("Finished storing neighbors");
  discoveryLog("pollDeviceNeighbors complete for " + name + ", returning " + n(found));
  discoveryLog(kDeviceRule);
  return found;
}

void pollAllDevicesNeighbors(SnmpPoller& poller, const std::string& taskId, const NeighbourProgress& progress) {
  discoveryLog(kAllRule);
  discoveryLog("Starting pollAllDevicesNeighbors");
  discoveryLog("taskId: " + taskId);
  const std::vector<util::Json> devices = store::getAllSnmpDevices(*poller.db);
  discoveryLog("Total devices from database: " + n(static_cast<std::int64_t>(devices.size())));
  // A device counts as online when SNMP is not disabled and its status is exactly "online". Online
  // rows are counted first, so every position text and percent uses the final total.
  const auto isOnline = [](const util::Json& row) {
    return !isSnmpDisabled(row) && rowTextOr(row, "status") == "online";
  };
  std::int64_t online = 0;
  for (const util::Json& row : devices)
    if (isOnline(row)) ++online;
  discoveryLog("Online devices to poll: " + n(online));

  std::int64_t done = 0, total = 0;
  for (const util::Json& row : devices) {
    if (!isOnline(row)) continue;
    const std::string name = rowTextOr(row, "name", "unknown");
    const std::string position = n(done + 1) + "/" + n(online);
    discoveryLog(kDeviceSeparator);
    discoveryLog("Processing device " + position + ": " + name);
    try {
      if (!taskId.empty()) {
        discoveryLog("Updating task progress...");
        // Progress is reported only with a non-empty taskId and a callback. A missing callback is
        // logged and polling continues.
        if (!progress) {
          discoveryLog("WARNING: globalTaskManager is nil!");
        } else {
          // Progress runs from 10 up to below 90. With 4 online devices, the second one (done = 1)
          // reports 10 + 1*80/4 = 30. online is at least 1 here, because this row passed isOnline.
          const std::int64_t percent = 10 + done * 80 / online;
          const std::string message = "Polling device " + position + ": " + name;
          progress(percent, message);
          discoveryLog("Task updated: progress=" + n(percent) + " msg=" + message);
        }
      }
      discoveryLog("Calling pollDeviceNeighbors...");
      const std::int64_t reports = pollDeviceNeighbors(poller, row);
      discoveryLog("pollDeviceNeighbors returned: " + n(reports));
      total += reports;
      ++done;
      discoveryLog("Completed device " + n(done) + "/" + n(online));
      discoveryLog("Sleeping 100ms...");
      // The 100 ms pause follows only a poll that returned normally.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      discoveryLog("Sleep done");
    } catch (const std::exception& e) {
      discoveryLog(kErrorRule);
      discoveryLog("EXCEPTION in pollDeviceNeighbors!");
      discoveryLog("Device: " + name);
      discoveryLog(std::string("Error: ") + e.what());
      discoveryLog(kErrorRule);
    }
  }
  discoveryLog(kAllRule);
  discoveryLog("pollAllDevicesNeighbors COMPLETE");
  discoveryLog("Total neighbors: " + n(total));
  discoveryLog("Devices polled: " + n(done));
  discoveryLog(kAllRule);
}

}  // namespace snmp::monitoring
