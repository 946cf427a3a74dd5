/*
 * Builds the JSON answers of the SNMP-capability, discovery-session, background-discovery and
 * discovered-device routes from request bodies and path texts. Each reply first fetches the global
 * services it needs (the SNMP store, the poller, the task manager, the NetMap store) and answers a
 * failure when one is missing. Background runs create a task, start a thread on discoveryJobs()
 * and return the task id at once, while the re-discovery of one device runs within the request.
 * StatusReply answers carry an HTTP status, the others only a success flag. Most catch exceptions
 * into failure replies; snmpAllCapabilitiesReply and discoveredDevicesReply have no try and let
 * them reach the caller.
 */
#include "netmap/discovery/discovery_replies.hpp"

#include <stdexcept>

#include "netmap/connections.hpp"
#include "netmap/discovered_devices.hpp"
#include "netmap/discovered_listing.hpp"
#include "netmap/discovery/discovery_jobs.hpp"
#include "netmap/discovery/neighbour_worker.hpp"
#include "netmap/discovery/scan_networks.hpp"
#include "netmap/discovery/scanner_worker.hpp"
#include "netmap/enrichment_lists.hpp"
#include "netmap/lldp_links.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/mac_lookup_diagnosis.hpp"
#include "netmap/netmap_facade.hpp"
#include "netmap/oui.hpp"
#include "netmap/task_manager.hpp"
#include "netmap/vendor_enrichment.hpp"
#include "snmp/capabilities/capability_discovery.hpp"
#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/neighbour_poll.hpp"
#include "snmp/monitoring/poller_control.hpp"
#include "snmp/store/capabilities.hpp"
#include "snmp/store/device_rows.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace netmap::discovery {
namespace {
using util::consoleLine;
using util::failureReply;

constexpr const char* kServicesNotInitialized = "Services not initialized";
constexpr const char* kNetMapNotInitialized = "Network Map not initialized";
constexpr const char* kSnmpNotInitialized = "SNMP database not initialized";

// A body that is not JSON counts as an empty object.
util::Json lenientBody(std::string_view body) { return util::parseObjectOrEmpty(body); }

// A missing key or a value that is not a string gives an empty text, so a numeric name or ip never
// throws.
std::string jsonText(const util::Json& row, const char* key) {
  const auto found = row.find(key);
  return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// ---- SNMP capability discovery ----

util::Json snmpDiscoverReply(std::string_view body) {
  try {
    auto store = snmp::store::globalSnmpDb();
    if (!store) return failureReply(kSnmpNotInitialized);
    // Unlike the session and scan routes, this body is parsed strictly; a parse error ends in the
    // catch, which words it with parseErrorMessage.
    const util::Json request = util::parseJson(body);
    // A device_id below 1, the default 0 included, takes the all-devices path below.
    const std::int64_t deviceId = util::optInt(request, "device_id", 0);
    const auto poller = snmp::monitoring::globalPoller();
    snmp::monitoring::PollSettings settings;
    if (poller) settings = poller->settings();
    // Without a poller the community is "public" and the v3 credentials are empty.
    const std::string community = poller ? settings.globalCommunity : "public";
    if (deviceId >= 1) {
      const auto row = snmp::store::getSnmpDeviceById(*store, deviceId);
      if (!row) return failureReply("Device not found");
      // Per-device v3 credentials are built from the device row over the poller's global v3
      // settings.
      const snmp::SnmpV3Credentials credentials =
          poller ? snmp::monitoring::buildDeviceV3Config(*row, settings.globalV3) : snmp::SnmpV3Credentials{};
      consoleLine("[API] Running discovery for device " + std::to_string(deviceId));
      const auto result = snmp::capabilities::discoverDeviceCapabilities(*store, *row, community, credentials);
      util::Json reply = util::Json::object();
      reply["success"] = result.success;
      // The data object is filled on failure too, with whatever the result holds.
      reply["message"] = result.success ? std::string("Discovery complete") : result.error;
      util::Json data = util::Json::object();
      data["device_id"] = result.deviceId;
      data["cpu_oid"] = result.cpuOid;
      data["memory_oid"] = result.memTotalOid;
      data["features"] = result.features;
      data["duration_ms"] = result.durationMs;
      reply["data"] = std::move(data);
      return reply;
    }
    const snmp::SnmpV3Credentials credentials = poller ? settings.globalV3 : snmp::SnmpV3Credentials{};
    consoleLine("[API] Running discovery for all devices");
    // Runs within the request, using the global community and v3 settings.
    snmp::capabilities::discoverAllPendingDevices(*store, community, credentials);
    return util::successMessageReply("Discovery triggered for all devices needing discovery");
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[API] /api/snmp/discover ERROR: " + message);
    return failureReply(message);
  }
}

util::Json snmpDeviceCapabilitiesReply(const std::string& idText) {
  try {
    auto store = snmp::store::globalSnmpDb();
    if (!store) return failureReply(kSnmpNotInitialized);
    const std::int64_t id = util::requireInt64(idText);
    util::Json reply = util::Json::object();
    reply["success"] = true;
    util::Json data = util::Json::object();
    // A device with no capabilities record still gets success true, with discovery_status
    // "pending".
    if (const auto caps = snmp::store::getDeviceCapabilities(*store, id)) {
      data["device_id"] = caps->deviceId;
      data["discovery_status"] = caps->discoveryStatus;
      data["discovery_completed"] = caps->discoveryCompleted;
      data["cpu_oid"] = caps->cpuOid;
      data["cpu_parse_method"] = caps->cpuParseMethod;
      data["mem_total_oid"] = caps->memTotalOid;
      data["mem_free_oid"] = caps->memFreeOid;
      data["mem_parse_method"] = caps->memParseMethod;
      data["interface_method"] = caps->interfaceMethod;
      data["interface_hc_supported"] = caps->interfaceHcSupported;
      data["supported_features"] = caps->supportedFeatures;
    } else {
      data["device_id"] = id;
      data["discovery_status"] = "pending";
      data["message"] = "Device not yet discovered";
    }
    reply["data"] = std::move(data);
    return reply;
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

util::Json snmpResetCapabilitiesReply(const std::string& idText) {
  try {
    auto store = snmp::store::globalSnmpDb();
    if (!store) return failureReply(kSnmpNotInitialized);
    const std::int64_t id = util::requireInt64(idText);
    snmp::store::resetDeviceCapabilities(*store, id);
    return util::successMessageReply("Capabilities reset for device " + std::to_string(id) + ". Run discovery again.");
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

// No try here: an exception from the store reaches the caller.
util::Json snmpAllCapabilitiesReply() {
  auto store = snmp::store::globalSnmpDb();
  if (!store) return failureReply(kSnmpNotInitialized);
  util::Json reply = util::Json::object();
  reply["success"] = true;
  reply["data"] = snmp::store::getAllCapabilities(*store);
  return reply;
}

// ---- Discovery sessions ----

util::Json discoveryProgressReply(std::string_view body) {
  try {
    // A body that does not parse counts as an empty object, so it then fails on the missing
    // session_id.
    const util::Json request = lenientBody(body);
    const std::string sessionId = util::optString(request, "session_id");
    if (sessionId.empty()) return failureReply("session_id required");
    // action defaults to "update"; any unrecognised action, such as "stop", changes nothing and
    // still answers success.
    const std::string action = util::optString(request, "action", "update");
    if (action == "start") {
      startDiscoverySession(sessionId);
    } else if (action == "update") {
      reportDiscoveryProgress(sessionId, util::optInt(request, "progress", 0), util::optString(request, "stage"),
                              util::optString(request, "message"));
    } else if (action == "complete") {
      // success defaults to true when the body leaves it out.
      finishDiscoverySession(sessionId, util::optBool(request, "success", true));
    }
    return util::successReply();
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

util::Json discoveryStatusReply() {
  try {
    util::Json reply = util::Json::object();
    reply["success"] = true;
    const auto session = getDiscoveryStatus();
    // With no active session only success and active are sent; with one, each of the seven keys is
    // copied and a missing one is sent as null.
    reply["active"] = session.has_value();
    if (session) {
      for (const char* key : {"session_id", "status", "progress", "stage", "message", "started_at", "updated_at"}) {
        const auto found = session->find(key);
        reply[key] = found != session->end() ? *found : util::Json();
      }
    }
    return reply;
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

// ---- Background discoveries ----

StatusReply pollNeighborsReply() {
  try {
    auto tasks = globalTaskManager();
    // Both the poller and the task manager must exist before a task is created; otherwise the
    // answer is 503.
    if (!snmp::monitoring::globalPoller() || !tasks) return statusFailure(503, kServicesNotInitialized);
    const auto task = tasks->createTask("poll-neighbors");
    // The worker ignores the stop token, so stopAll waits for the poll to run to its end. The task
    // id is copied into the thread, which reports through that task.
    discoveryJobs().start([id = task.id](std::stop_token) { pollNeighborsWorker(id); });
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["task_id"] = task.id;
    reply["message"] = "Neighbor polling started in background";
    return statusReply(200, reply);
  } catch (const std::exception& e) {
    return statusFailure(500, e.what());
  }
}

StatusReply startScanReply(const ScannerMethod& method, std::string_view body) {
  try {
    auto tasks = globalTaskManager();
    if (!globalNetMapDb() || !tasks) return statusFailure(503, kServicesNotInitialized);
    const std::string networks = util::optString(lenientBody(body), "networks");
    // Only the "networks" text of the body is read; a missing or empty one answers 400 before any
    // task exists.
    if (networks.empty()) return statusFailure(400, "No networks specified");
    // The text becomes the scanner's --networks argument: only addresses, blocks and ranges pass.
    if (const auto problem = networksTextProblem(networks)) return statusFailure(400, *problem);
    const auto task = tasks->createTask(method.taskType);
    // networks is copied into the job, but method is held by reference, so the ScannerMethod
    // passed in has to live until the job ends. The task manager is fetched again inside the
    // thread; if it is gone by then, the worker is not run.
    discoveryJobs().start([id = task.id, networks, &method](std::stop_token) {
      if (auto manager = globalTaskManager())
        runScannerWorker(*manager, id, networks, method, processScannerEnvironment());
    });
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["task_id"] = task.id;
    reply["message"] = method.startedReply;
    return statusReply(200, reply);
  } catch (const std::exception& e) {
    return statusFailure(500, e.what());
  }
}

StatusReply taskStatusReply(const std::string& taskId) {
  try {
    auto tasks = globalTaskManager();
    if (!tasks) return statusFailure(503, "Task manager not initialized");
    // Whatever getTaskJson answers is sent with status 200.
    return statusReply(200, tasks->getTaskJson(taskId));
  } catch (const std::exception& e) {
    return statusFailure(500, e.what());
  }
}

StatusReply rediscoverDeviceReply(std::string_view body) {
  try {
    const auto poller = snmp::monitoring::globalPoller();
    auto store = globalNetMapDb();
    if (!poller || !store) return statusFailure(503, kServicesNotInitialized);
    // A device_id that is missing, 0 or negative answers 400 before any store is read.
    const std::int64_t deviceId = util::optInt(lenientBody(body), "device_id", 0);
    if (deviceId <= 0) return statusFailure(400, "Invalid device_id");
    // The poller's own SNMP store is preferred; the global one is the fallback.
    auto snmpStore = poller->db ? poller->db : snmp::store::globalSnmpDb();
    if (!snmpStore) return statusFailure(503, kServicesNotInitialized);
    const auto row = snmp::store::getSnmpDeviceById(*snmpStore, deviceId);
    if (!row) return statusFailure(404, "Device not found");
    const std::string name = jsonText(*row, "name");
    consoleLine("[NETMAP] Re-discovering neighbors for device " + std::to_string(deviceId) + " (" + name + ")");
    // The poll, the rebuild of links from LLDP and the reclassification run one after another
    // within the request, so the reply comes only when all three are done.
    const std::int64_t neighbours = snmp::monitoring::pollDeviceNeighbors(*poller, *row);
    buildConnectionsFromLldp();
    const std::int64_t reclassified = reclassifyNetworkDevices(*store);
    // The links of the map device at the polled device's address (SNMP and map ids differ).
    std::size_t linkCount = 0;
    if (const auto mapDevice = getMapDeviceByIp(*store, jsonText(*row, "ip")))
      linkCount = getDeviceConnections(*store, util::optInt(*mapDevice, "id")).size();
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["neighbors_found"] = neighbours;
    // connections_created counts all links of that map device after the rebuild, not only new
    // ones; with no map device at the ip it is 0.
    reply["connections_created"] = linkCount;
    reply["network_devices_reclassified"] = reclassified;
    reply["message"] = "Re-discovery complete for " + name;
    return statusReply(200, reply);
  } catch (const std::exception& e) {
    consoleLine(std::string("[NETMAP] Error in rediscover-device: ") + e.what());
    return statusFailure(500, e.what());
  }
}

// ---- Discovered devices and vendors ----

StatusReply discoveredDevicesReply(const std::string& category) {
  auto store = globalNetMapDb();
  // A missing store answers status 200 with a failure body, unlike the 503 of the background
  // routes.
  if (!store) return statusFailure(200, kNetMapNotInitialized);
  const auto devices = getDiscoveredDevices(*store, category);
  util::Json reply = util::Json::object();
  reply["success"] = true;
  reply["data"] = devices;
  // The counts run after the listing, which may have just re-marked records. Since they count
  // every active record, stats.total can exceed count, which holds only the listed rows.
  reply["stats"] = getDiscoveredCategoryCounts(*store);
  reply["count"] = devices.size();
  return statusReply(200, reply);
}

util::Json deleteDiscoveredDeviceReply(const std::string& idText) {
  auto store = globalNetMapDb();
  // The store check sits outside the try, so only the id parsing and the delete can end in
  // "Invalid device ID". Database errors of the delete come back as false and "Failed to remove
  // device".
  if (!store) return failureReply(kNetMapNotInitialized);
  try {
    const std::int64_t id = util::requireInt64(idText);
    // The answer says whether a record went: a missing id is no success.
    if (deleteDiscoveredDevice(*store, id)) return util::successMessageReply("Device removed successfully");
    return failureReply("Failed to remove device");
  } catch (const std::exception&) {
    return failureReply("Invalid device ID");
  }
}

util::Json reEnrichVendorsReply() {
  auto store = globalNetMapDb();
  if (!store) return failureReply(kNetMapNotInitialized);
  try {
    // The steps run in this order and each count goes into the reply. The reclassification comes
    // after the gathering, so MAC texts filled in there can pass the length test of its MAC path.
    const std::int64_t cleared = purgeUnknownOuiCache(*store);
    consoleLine("[Vendor Re-Enrich] Cleared " + std::to_string(cleared) + " Unknown entries from OUI cache");
    const std::int64_t reset = resetUnknownVendors(*store);
    consoleLine("[Vendor Re-Enrich] Reset vendor for " + std::to_string(reset) + " devices");
    const auto counts = runAdditionalDataGathering("");
    consoleLine("[Vendor Re-Enrich] Enriched: MAC=" + std::to_string(counts.macCount) +
                ", Vendor=" + std::to_string(counts.vendorCount));
    const std::int64_t reclassified = reclassifyNetworkDevices(*store);
    consoleLine("[Vendor Re-Enrich] Reclassified " + std::to_string(reclassified) + " network devices");
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["cache_cleared"] = cleared;
    reply["devices_reset"] = reset;
    reply["vendors_enriched"] = counts.vendorCount;
    reply["macs_enriched"] = counts.macCount;
    reply["network_devices_reclassified"] = reclassified;
    // The message counts updated devices by vendorCount alone; macs_enriched appears only under
    // its own key.
    reply["message"] = "Vendor re-enrichment complete. " + std::to_string(counts.vendorCount) + " devices updated, " +
                       std::to_string(reclassified) + " network devices filtered.";
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[Vendor Re-Enrich] Error: ") + e.what());
    return failureReply(e.what());
  }
}

util::Json testMacLookupReply(const std::string& mac) {
  try {
    // A missing NetMap store is passed on as a null pointer rather than answered here.
    return diagnoseMacLookup(globalNetMapDb().get(), mac);
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

}  // namespace netmap::discovery
