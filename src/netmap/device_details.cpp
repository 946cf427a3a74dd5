/*
 * Builds the detail JSON for one map device. It loads the stored row, adds its neighbour reports
 * and every link with the device at either end, and returns early when there is no usable SNMP
 * match. When there is one, it copies the SNMP uptime and last poll and lists the SNMP interfaces.
 * Each interface is marked through a port-keyed index over the neighbour array. The one-argument
 * overload only fetches the process-wide stores and forwards to the three-argument one.
 */
#include "netmap/device_details.hpp"

#include <unordered_map>

#include "netmap/connections.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/neighbors.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/store/interfaces.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/console.hpp"
#include "util/json.hpp"

namespace netmap {
namespace {
using util::consoleLine;

// Yields "" when the key is missing or holds anything but a string, so a numeric field gives ""
// rather than its digits.
std::string textOf(const util::Json& row, const char* key) {
  const auto found = row.find(key);
  return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Yields 0 when the key is missing or not an integer; a float or a numeric string also gives 0,
// which the callers then treat as no value (switchId 0 skips the interface lookup).
std::int64_t intOf(const util::Json& row, const char* key) {
  const auto found = row.find(key);
  return found != row.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// The unsigned char cast keeps bytes above 127 from reaching std::tolower as negative values,
// which it does not accept.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const util::Json* matchNeighbour(const std::unordered_map<std::string, const util::Json*>& byPort,
                                 const util::Json& interface) {
  const std::string descr = textOf(interface, "if_descr");
  const std::string alias = textOf(interface, "if_alias");
  const std::int64_t index = intOf(interface, "if_index");
  auto lookup = [&](const std::string& key) -> const util::Json* {
    const auto found = byPort.find(key);
    return found == byPort.end() ? nullptr : found->second;
  };
  // An empty description is still looked up but never hits, because neighbours with an empty
  // local_interface are not entered into byPort.
  if (auto* n = lookup(descr)) return n;
  if (!alias.empty())
    if (auto* n = lookup(alias)) return n;
  // An interface without an integer if_index gets 0 and so tries the key "0".
  if (auto* n = lookup(std::to_string(index))) return n;
  const std::string port = portNameFromDescription(descr);
  if (!port.empty())
    if (auto* n = lookup(port)) return n;
  // Example: if_index 1017 tries "17"; an index of 999 or below skips this step.
  if (index > 999)
    if (auto* n = lookup(std::to_string(index % 1000))) return n;
  return nullptr;
}

}  // namespace

// Only the search runs on the folded copy; the returned text keeps the original case. Example:
// "Slot 1 Port 3" contains " port " and gives "3", "Gi1/0/24" gives "24", "eth0" gives "". A
// description ending in a blank after " port " gives "".
std::string portNameFromDescription(const std::string& description) {
  const std::string folded = lower(description);
  if (folded.find(" port ") != std::string::npos) return description.substr(description.rfind(' ') + 1);
  // The position found in the folded copy is valid in the original because folding maps each byte
  // to one byte.
  if (const auto slash = folded.rfind('/'); slash != std::string::npos) return description.substr(slash + 1);
  return "";
}

// Absent only when the map store is not open; a missing SNMP store is passed on as null, and the
// overload then returns the device without interfaces.
std::optional<util::Json> getDeviceDetails(std::int64_t deviceId) {
  auto store = globalNetMapDb();
  if (!store) return std::nullopt;
  auto snmpStore = snmp::store::globalSnmpDb();
  return getDeviceDetails(*store, snmpStore.get(), deviceId);
}

std::optional<util::Json> getDeviceDetails(NetMapDatabase& store, snmp::store::SnmpDatabase* snmpStore,
                                           std::int64_t deviceId) {
  auto found = getMapDeviceById(store, deviceId);
  if (!found) return std::nullopt;
  util::Json device = std::move(*found);
  const std::int64_t switchId = intOf(device, "switch_id");

  util::Json neighbours = util::Json::array();
  for (auto& n : getDeviceNeighbors(store, deviceId)) neighbours.push_back(std::move(n));
  device["neighbors"] = neighbours;
  device["neighbor_count"] = neighbours.size();
  // byPort holds pointers into the local neighbours array, not into the copy stored in device, so
  // nothing may be added to that array while the map is in use. A later neighbour with the same
  // local_interface replaces an earlier one.
  std::unordered_map<std::string, const util::Json*> byPort;
  for (const auto& n : neighbours) {
    const std::string port = textOf(n, "local_interface");
    if (!port.empty()) byPort[port] = &n;
  }

  util::Json links = util::Json::array();
  // Every connection in the store is read and filtered here; a link from the device to itself
  // matches both tests but is kept once.
  for (auto& c : getAllConnections(store)) {
    if (intOf(c, "source_device_id") == deviceId || intOf(c, "target_device_id") == deviceId)
      links.push_back(std::move(c));
  }
  // The count is read before the move, which leaves links in an unspecified state.
  const auto linkCount = links.size();
  device["connections"] = std::move(links);
  device["connection_count"] = linkCount;

  const std::string ip = textOf(device, "ip");
  const std::string name = textOf(device, "name");
  consoleLine("[NETMAP DEBUG] getDeviceDetails: name=" + name + " ip=" + ip + " switchId=" + std::to_string(switchId));
  // Both early returns use this, so the object always carries interfaces and interface_count.
  auto noInterfaces = [&device] {
    device["interfaces"] = util::Json::array();
    device["interface_count"] = 0;
  };
  if (switchId <= 0 || snmpStore == nullptr || ip.empty()) {
    consoleLine("[NETMAP DEBUG] Skipping interface lookup: switchId=" + std::to_string(switchId) +
                " globalSnmpDb.isNil=" + (snmpStore == nullptr ? "true" : "false") + " deviceIp='" + ip + "'");
    noInterfaces();
    return device;
  }
  const auto snmp = snmp::store::getSnmpDeviceByIp(*snmpStore, ip);
  if (!snmp) {
    consoleLine("[NETMAP DEBUG] SNMP device NOT found by IP for " + name + " (" + ip + ")");
    noInterfaces();
    return device;
  }
  const std::int64_t snmpId = intOf(*snmp, "id");
  consoleLine("[NETMAP DEBUG] Found SNMP device by IP, snmpDeviceId=" + std::to_string(snmpId));
  // Only non-empty strings are copied; otherwise any uptime or last_poll the map device row
  // already had stays.
  if (const auto uptime = textOf(*snmp, "sys_uptime"); !uptime.empty()) device["uptime"] = uptime;
  if (const auto lastPoll = textOf(*snmp, "last_poll"); !lastPoll.empty()) device["last_poll"] = lastPoll;

  const auto interfaces = snmp::store::getDeviceInterfaces(*snmpStore, snmpId);
  consoleLine("[NETMAP DEBUG] Retrieved " + std::to_string(interfaces.size()) + " interfaces for device " + name);
  util::Json enriched = util::Json::array();
  for (const auto& interface : interfaces) {
    // The rows are const, so each is copied before has_neighbor and neighbor are added.
    util::Json copy = interface;
    const util::Json* neighbour = matchNeighbour(byPort, interface);
    copy["has_neighbor"] = neighbour != nullptr;
    if (neighbour != nullptr) copy["neighbor"] = *neighbour;
    enriched.push_back(std::move(copy));
  }
  consoleLine("[NETMAP DEBUG] Set " + std::to_string(enriched.size()) + " enriched interfaces for " + name);
  device["interfaces"] = std::move(enriched);
  device["interface_count"] = interfaces.size();
  return device;
}

}  // namespace netmap
