/*
 * Builds the JSON replies of the network-map routes. Each function checks for the global map
 * store, calls the map modules, and wraps their result in a success object or an exception's text
 * in a failure object. Reads return data, often with a "count". Changes parse a request body,
 * check the keys they need and call one store operation. The manual-connection, LLDP-build and
 * topology-build routes return a StatusReply with a code: 503 without a store, 400 for bad ids and
 * 500 on an exception. The SNMP readiness report reads snmp.db directly and needs no map store.
 */
#include "netmap/map_replies.hpp"

#include <filesystem>

#include "netmap/auto_layout.hpp"
#include "netmap/connections.hpp"
#include "netmap/device_details.hpp"
#include "netmap/discovered_devices.hpp"
#include "netmap/lldp_links.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/neighbors.hpp"
#include "netmap/netmap_facade.hpp"
#include "netmap/topology_config.hpp"
#include "netmap/topology_view.hpp"
#include "shared/data_folder.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/store/interfaces.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
using util::consoleLine;
using util::failureReply;

// The failure text every route returns when globalNetMapDb() gives no store.
constexpr const char* kNotInitialized = "Network Map not initialized";

// Works for any sized container: the container becomes "data" and its size "count".
template <typename Rows>
util::Json successDataCount(const Rows& rows) {
  util::Json reply = util::Json::object();
  reply["success"] = true;
  reply["data"] = rows;
  reply["count"] = rows.size();
  return reply;
}

// A required number key: missing throws "key not found: <key>"; another kind gives 0.
double requireNumber(const util::Json& body, const char* key) {
  // A body that is not an object counts as missing too. A present key of another kind, e.g. {"x":
  // "5"}, gives 0.0, not 5.
  if (!body.is_object() || !body.contains(key)) throw std::invalid_argument(std::string("key not found: ") + key);
  const auto& value = body[key];
  return value.is_number() ? value.get<double>() : 0.0;
}

// Routes that parse a request body report through parseErrorMessage, while the others use e.what()
// directly.
std::string failureText(const std::exception& e) { return util::parseErrorMessage(e); }

// The interface name a link end shows: the description the SNMP store keeps for that index
// of the device monitored at the map device's address, else "Interface <index>". (Map and
// SNMP ids are separate numberings: the address is what the two share.)
std::string interfaceName(NetMapDatabase& store, std::int64_t mapDeviceId, std::int64_t index) {
  // Any break in the chain leaves this default: no SNMP store, no map device, no monitored device
  // at its address, no matching if_index, or an exception. E.g. index 7 gives "Interface 7". A
  // matching interface whose if_descr is missing or not a text also keeps it.
  std::string name = "Interface " + std::to_string(index);
  try {
    auto snmp = snmp::store::globalSnmpDb();
    if (!snmp) return name;
    const auto device = getMapDeviceById(store, mapDeviceId);
    if (!device) return name;
    const auto monitored = snmp::store::getSnmpDeviceByIp(*snmp, util::optString(*device, "ip"));
    if (!monitored) return name;
    for (const auto& interface : snmp::store::getDeviceInterfaces(*snmp, util::optInt(*monitored, "id"))) {
      if (util::optInt(interface, "if_index", -1) == index) {
        if (interface.contains("if_descr") && interface["if_descr"].is_string())
          name = interface["if_descr"].get<std::string>();
        break;
      }
    }
  } catch (const std::exception&) {
    // The default name stands.
  }
  return name;
}

}  // namespace

// ---- Reads ----

util::Json topologyReply() {
  auto store = globalNetMapDb();
  if (!store) {
    consoleLine("[API] /api/netmap/topology: ERROR - Network Map not initialized");
    return failureReply(kNotInitialized);
  }
  util::Json data = getTopologyJson();
  util::Json stats = getMapStatisticsJson();
  // Used only for the log line; a missing or non-array key counts as 0.
  const auto count = [&data](const char* key) {
    return data.contains(key) && data[key].is_array() ? data[key].size() : std::size_t{0};
  };
  consoleLine("[API] /api/netmap/topology: Returning " + std::to_string(count("nodes")) + " nodes, " +
              std::to_string(count("edges")) + " edges");
  util::Json reply = util::Json::object();
  reply["success"] = true;
  reply["data"] = std::move(data);
  reply["stats"] = std::move(stats);
  return reply;
}

util::Json mapStatsReply() {
  if (!globalNetMapDb()) return failureReply(kNotInitialized);
  return util::successDataReply(getMapStatisticsJson());
}

util::Json mapDevicesReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  return successDataCount(getAllMapDevices(*store));
}

util::Json deviceDetailsReply(const std::string& idText) {
  if (!globalNetMapDb()) return failureReply(kNotInitialized);
  try {
    // requireInt64 throws on a non-numeric id, so "abc" gives "Invalid device ID" with the
    // exception text under "details". A valid id with no device gives "Device not found".
    const auto details = getDeviceDetails(util::requireInt64(idText));
    if (!details) return failureReply("Device not found");
    return util::successDataReply(*details);
  } catch (const std::exception& e) {
    util::Json reply = failureReply("Invalid device ID");
    reply["details"] = e.what();
    return reply;
  }
}

util::Json deviceZoomReply(const std::string& idText) {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  try {
    const std::int64_t id = util::requireInt64(idText);
    // Parsed as in deviceDetailsReply, but here the exception text itself becomes the error.
    const auto device = getMapDeviceWithColor(*store, id);
    if (!device) return failureReply("Device not found");
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["device"] = *device;
    reply["connected_devices"] = getConnectedDevices(*store, id);
    return reply;
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

util::Json topologyConfigReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  util::Json config = util::Json::object();
  // A read error still yields success, with the empty object as data.
  try {
    config = getTopologyConfig(*store);
  } catch (const std::exception&) {
    // Row 1 unreadable: the empty object.
  }
  return util::successDataReply(std::move(config));
}

util::Json layoutStatusReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  try {
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["layout_saved"] = isLayoutSaved(*store);
    return reply;
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

util::Json pendingConnectionsReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  return successDataCount(getPendingConnections(*store));
}

util::Json debugNeighborsReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  return successDataCount(getAllStoredNeighbors(*store));
}

util::Json debugConnectionsReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  return successDataCount(getAllConnections(*store));
}

util::Json snmpStatusReply() {
  try {
    // A missing file is not an error: total stays 0, so ready is false and percent 0.
    const auto path = shared::dataFolder() / "snmp.db";
    std::int64_t total = 0, polled = 0;
    util::Json waiting = util::Json::array();
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) {
      // A connection of its own, read-only: this route never writes snmp.db.
      auto db = util::Database::open(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
      for (const auto& row : db.query("SELECT sd.switch_id, sd.name, sd.ip, sd.last_poll, sd.status "
                                      "FROM snmp_devices sd WHERE sd.snmp_enabled = 1")) {
        ++total;
        // Every column as plain text, NULL as the empty text.
        const std::string lastPoll = row.nulls[3] ? "" : row[3];
        const std::string status = row.nulls[4] ? "" : row[4];
        // A device counts as polled when its last_poll is non-empty and not the text "null", or
        // its status is "online" or "offline". Every other enabled device is listed as waiting,
        // with fixed "Never"/"never" values.
        if ((!lastPoll.empty() && lastPoll != "null") || status == "online" || status == "offline") {
          ++polled;
          continue;
        }
        util::Json device = util::Json::object();
        device["name"] = row.nulls[1] ? "" : row[1];
        device["ip"] = row.nulls[2] ? "" : row[2];
        device["last_poll"] = "Never";
        device["status"] = "never";
        waiting.push_back(std::move(device));
      }
    }
    util::Json reply = util::Json::object();
    reply["success"] = true;
    // Ready needs at least one enabled device and none waiting. "polled_recently" repeats
    // "polled_devices". The percentage uses integer division, so 2 polled of 3 gives 66.
    reply["ready"] = total > 0 && waiting.empty();
    reply["total_devices"] = total;
    reply["polled_devices"] = polled;
    reply["polled_recently"] = polled;
    reply["never_polled"] = waiting.size();
    reply["percent_ready"] = total > 0 ? polled * 100 / total : 0;
    reply["devices_needing_poll"] = std::move(waiting);
    return reply;
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

// ---- Changes ----

util::Json devicePositionReply(std::string_view body) {
  if (!globalNetMapDb()) return failureReply(kNotInitialized);
  try {
    const util::Json request = util::parseJson(body);
    // device_id must be present, with the same message form requireNumber uses, but it is then
    // read through optInt with default 0. x and y are required, and a non-number reads as 0.0.
    if (!request.is_object() || !request.contains("device_id")) throw std::invalid_argument("key not found: device_id");
    const std::int64_t deviceId = util::optInt(request, "device_id", 0);
    const double x = requireNumber(request, "x");
    const double y = requireNumber(request, "y");
    if (!setDevicePosition(deviceId, x, y)) return failureReply("Failed to save position");
    return util::successReply();
  } catch (const std::exception& e) {
    return failureReply(failureText(e));
  }
}

util::Json syncMapReply() {
  if (!globalNetMapDb()) {
    consoleLine("[API] /api/netmap/sync: ERROR - Network Map not initialized");
    return failureReply(kNotInitialized);
  }
  try {
    const std::string path = shared::switchesDbPath().string();
    consoleLine("[API] /api/netmap/sync: Syncing from " + path);
    // The path comes from shared::switchesDbPath() and is logged first. An exception from either
    // step is logged and returned as the failure text.
    syncNetMapDevices(path);
    buildConnectionsFromLldp();
    consoleLine("[API] /api/netmap/sync: Sync complete");
    return util::successMessageReply("Sync complete");
  } catch (const std::exception& e) {
    consoleLine(std::string("[API] /api/netmap/sync: ERROR - ") + e.what());
    return failureReply(e.what());
  }
}

util::Json autoLayoutReply() {
  if (!globalNetMapDb()) return failureReply(kNotInitialized);
  try {
    applyAutoLayout();
    return util::successMessageReply("Auto-layout applied");
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

util::Json saveTopologyConfigReply(std::string_view body) {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  try {
    const util::Json request = util::parseJson(body);
    // No key is required here: each absent id reaches saveTopologyConfig as optInt's default.
    saveTopologyConfig(*store, util::optInt(request, "internet_device_id"), util::optInt(request, "core_switch_id"),
                       util::optInt(request, "backup_core_id"), util::optInt(request, "secondary_internet_device_id"));
    return util::successReply();
  } catch (const std::exception& e) {
    return failureReply(failureText(e));
  }
}

util::Json saveLayoutReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  if (markLayoutSaved(*store)) return util::successMessageReply("Layout saved successfully");
  return failureReply("Failed to save layout");
}

StatusReply manualConnectionReply(std::string_view body) {
  auto store = globalNetMapDb();
  if (!store) return statusFailure(503, kNotInitialized);
  try {
    // Ids and indices must all be positive. Ids are checked first, so source 0 with index 0 gives
    // "Invalid device IDs". A failed check returns 400 before any store work.
    const util::Json request = util::parseObjectOrEmpty(body);
    const std::int64_t source = util::optInt(request, "source_device_id");
    const std::int64_t sourceIndex = util::optInt(request, "source_interface_index");
    const std::int64_t dest = util::optInt(request, "dest_device_id");
    const std::int64_t destIndex = util::optInt(request, "dest_interface_index");
    const std::string type = util::optString(request, "connection_type", "ethernet");
    // is_manual defaults to true. Its value picks the last addConnection argument: "manual" for
    // true, "user" for false.
    const bool manual = util::optBool(request, "is_manual", true);
    if (source <= 0 || dest <= 0) return statusFailure(400, "Invalid device IDs");
    if (sourceIndex <= 0 || destIndex <= 0) return statusFailure(400, "Invalid interface indices");
    // The names are resolved once, so the log, the stored connection and the reply all show the
    // same text.
    const std::string sourceName = interfaceName(*store, source, sourceIndex);
    const std::string destName = interfaceName(*store, dest, destIndex);
    consoleLine("[NETMAP] Adding manual connection: Device " + std::to_string(source) + ":" + sourceName +
                " -> Device " + std::to_string(dest) + ":" + destName);
    addConnection(*store, source, dest, sourceName, destName, type, manual ? "manual" : "user");
    util::Json connection = util::Json::object();
    connection["source_device_id"] = source;
    connection["source_interface"] = sourceName;
    connection["dest_device_id"] = dest;
    connection["dest_interface"] = destName;
    connection["connection_type"] = type;
    connection["is_manual"] = manual;
    util::Json reply = util::successMessageReply("Connection added successfully");
    reply["connection"] = std::move(connection);
    return statusReply(200, reply);
  } catch (const std::exception& e) {
    consoleLine(std::string("[NETMAP] Error in manual-connection: ") + e.what());
    return statusFailure(500, e.what());
  }
}

StatusReply buildConnectionsReply() {
  if (!globalNetMapDb()) return statusFailure(503, kNotInitialized);
  try {
    buildConnectionsFromLldp();
    return statusReply(200, util::successReply());
  } catch (const std::exception& e) {
    return statusFailure(500, e.what());
  }
}

StatusReply buildTopologyReply(std::string_view body) {
  auto store = globalNetMapDb();
  if (!store) return statusFailure(503, kNotInitialized);
  try {
    const util::Json request = util::parseJson(body);
    // The saved-layout mark is cleared before the topology is rebuilt from the four ids, which are
    // read as in saveTopologyConfigReply.
    clearLayoutSaved(*store);
    buildTopology(util::optInt(request, "internet_device_id"), util::optInt(request, "core_switch_id"),
                  util::optInt(request, "backup_core_id"), util::optInt(request, "secondary_internet_device_id"));
    return statusReply(200, util::successReply());
  } catch (const std::exception& e) {
    return statusFailure(500, failureText(e));
  }
}

util::Json addManualDeviceReply(std::string_view body) {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  try {
    const util::Json request = util::parseJson(body);
    const std::string ip = util::optString(request, "ip");
    const std::string mac = util::optString(request, "mac");
    const std::string name = util::optString(request, "name");
    const std::string type = util::optString(request, "device_type", "unknown");
    const std::int64_t parent = util::optInt(request, "connect_to_device_id");
    const std::string parentInterface = util::optString(request, "connect_to_interface");
    // Name and target are required, while ip, mac and the interface may be empty. After a positive
    // id, the discovered-device entry with the same address is removed.
    if (name.empty()) return failureReply("Device name is required");
    if (parent == 0) return failureReply("Target device is required");
    const std::int64_t id = addManualDevice(*store, ip, mac, name, type, parent, parentInterface);
    if (id <= 0) return failureReply("Failed to add device");
    deleteDiscoveredDeviceByIp(*store, ip);
    util::Json reply = util::successReply();
    reply["device_id"] = id;
    return reply;
  } catch (const std::exception& e) {
    return failureReply(failureText(e));
  }
}

namespace {
// Shared body of the confirm and reject routes. Reads "pending_id" and rejects 0, then maps the
// decision's true or false result to the given success or failure message.
util::Json pendingDecisionReply(std::string_view body, bool (*decide)(NetMapDatabase&, std::int64_t),
                                const char* success, const char* failure) {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  try {
    const std::int64_t id = util::optInt(util::parseJson(body), "pending_id");
    if (id == 0) return failureReply("Invalid pending connection ID");
    if (decide(*store, id)) return util::successMessageReply(success);
    return failureReply(failure);
  } catch (const std::exception& e) {
    return failureReply(failureText(e));
  }
}
}  // namespace

util::Json confirmConnectionReply(std::string_view body) {
  return pendingDecisionReply(body, confirmPendingConnection, "Connection confirmed", "Failed to confirm connection");
}

util::Json rejectConnectionReply(std::string_view body) {
  return pendingDecisionReply(body, rejectPendingConnection, "Connection rejected", "Failed to reject connection");
}

util::Json debugBuildConnectionsReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNotInitialized);
  try {
    consoleLine("[DEBUG] Manually building connections from LLDP/CDP...");
    buildConnectionsFromLldp();
    // The count covers all connections in the store after the build, not only those it just made.
    const auto count = getAllConnections(*store).size();
    consoleLine("[DEBUG] After build: " + std::to_string(count) + " connections");
    util::Json reply = util::successMessageReply("Build complete");
    reply["connections"] = count;
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[DEBUG] Build failed: ") + e.what());
    return failureReply(e.what());
  }
}

}  // namespace netmap
