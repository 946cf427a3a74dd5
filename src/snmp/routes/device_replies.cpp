// Device data views of the SNMP pages over the SNMP store.
#include "snmp/routes/device_replies.hpp"

#include <stdexcept>

#include "core/databases.hpp"
#include "netmap/connections.hpp"
#include "netmap/netmap_database.hpp"
#include "core/server_log.hpp"
#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/mac_poll.hpp"
#include "snmp/monitoring/poller_control.hpp"
#include "snmp/monitoring/poller_config.hpp"
#include "snmp/queries/connection_test.hpp"
#include "snmp/routes/interface_rankings.hpp"
#include "snmp/routes/poller_hooks.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/store/device_sync.hpp"
#include "snmp/store/history.hpp"
#include "snmp/store/interfaces.hpp"
#include "snmp/store/listings.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace snmp::routes {
namespace {
using util::Json;

// The one failure text every store check in this file answers with.
const char* kNoStore = "SNMP database not initialized";

// Runs `build` with the open store; the two common failures answered here.
template <typename F>
Json withStore(F&& build) {
  // The store check is inside the try, so an exception from opening or from the builder is
  // answered the same way, through parseErrorMessage.
  try {
    const auto db = store::globalSnmpDb();
    if (!db) return util::failureReply(kNoStore);
    return build(*db);
  } catch (const std::exception& e) {
    return util::failureReply(util::parseErrorMessage(e));
  }
}

// Plain substring test; callers lower-case both sides first when case must not matter.
bool containsText(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// "name (interface)" of the other end of each link of the map device that mirrors the
// inventory id; empty when the device is not on the map.
Json connectedTo(netmap::NetMapDatabase& map, std::int64_t switchId, const std::vector<Json>& connections) {
  // A non-positive inventory id, or an id no map device mirrors, gives an empty list.
  Json list = Json::array();
  if (switchId <= 0) return list;
  std::optional<std::string> mapId;
  {
    // The map database's lock is held only for this one lookup; the connection list is already in
    // memory.
    std::lock_guard hold(map.lock);
    mapId = map.db.queryValue("SELECT id FROM map_devices WHERE switch_id = ?", {switchId});
  }
  if (!mapId) return list;
  const std::int64_t m = util::parseInt64(*mapId).value_or(0);
  for (const auto& c : connections) {
    std::string name, iface;
    // A link counts for the device on either end and names the opposite end, e.g. a link from map
    // device 7 to a target named core1 on Gi0/1 gives "core1 (Gi0/1)" for device 7.
    if (util::optInt(c, "source_device_id", 0) == m) {
      name = util::optString(c, "target_name");
      iface = util::optString(c, "target_interface");
    } else if (util::optInt(c, "target_device_id", 0) == m) {
      name = util::optString(c, "source_name");
      iface = util::optString(c, "source_interface");
    } else {
      continue;
    }
    // Links whose other end has no name are left out; a missing interface yields the name alone.
    if (name.empty()) continue;
    list.push_back(iface.empty() ? name : name + " (" + iface + ")");
  }
  return list;
}

// No matching switch row gives an empty type.
std::string inventoryTypeOfSwitch(std::int64_t switchId) {
  const auto row = core::mainDb().queryOne("SELECT device_type FROM switches WHERE id = ?", {switchId});
  return row ? (*row)[0] : std::string();
}
}  // namespace

// Every device row has its community and v3 pass phrases masked before it is returned.
Json devicesReply() {
  return withStore([](store::SnmpDatabase& db) {
    auto rows = store::getAllSnmpDevices(db);
    for (auto& row : rows) store::maskDeviceSecrets(row);
    return util::successDataReply(util::jsonArray(std::move(rows)));
  });
}

// The store check is outside the try, so a closed store answers kNoStore, while a non-integer id
// such as "abc" and any other error inside answer "Invalid device ID".
Json deviceReply(const std::string& idText) {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  try {
    const auto id = util::parseInt64(idText);
    if (!id) throw std::invalid_argument("invalid integer: " + idText);
    auto row = store::getSnmpDeviceById(*db, *id);
    if (!row) return util::failureReply("Device not found");
    store::maskDeviceSecrets(*row);
    return util::successDataReply(std::move(*row));
  } catch (const std::exception&) {
    return util::failureReply("Invalid device ID");
  }
}

Json deviceInterfacesReply(std::int64_t id) {
  return withStore([&](store::SnmpDatabase& db) { return util::successDataReply(util::jsonArray(store::getDeviceInterfaces(db, id))); });
}

Json trafficHistoryReply(std::int64_t id, const HistoryQuery& q) {
  return withStore([&](store::SnmpDatabase& db) {
    return util::successDataReply(util::jsonArray(store::getTrafficHistory(db, id, q.ifIndex, q.hours, q.uplinksOnly)));
  });
}

// The stored samples are read first, then the device's current status is given to
// buildUptimeSeries; a device that no longer exists answers "Device not found".
Json uptimeHistoryReply(std::int64_t id, std::int64_t hours) {
  return withStore([&](store::SnmpDatabase& db) {
    const auto samples = store::getUptimeHistory(db, id, hours);
    const auto device = store::getSnmpDeviceById(db, id);
    if (!device) return util::failureReply("Device not found");
    return util::successDataReply(util::jsonArray(store::buildUptimeSeries(samples, util::optString(*device, "status", ""))));
  });
}

Json cpuHistoryReply(std::int64_t id, std::int64_t hours) {
  return withStore([&](store::SnmpDatabase& db) { return util::successDataReply(util::jsonArray(store::getCpuHistory(db, id, hours))); });
}

Json memoryHistoryReply(std::int64_t id, std::int64_t hours) {
  return withStore(
      [&](store::SnmpDatabase& db) { return util::successDataReply(util::jsonArray(store::getMemoryHistory(db, id, hours))); });
}

Json macTableReply(std::int64_t id) {
  return withStore(
      [&](store::SnmpDatabase& db) { return util::successDataReply(util::jsonArray(store::getMacTableWithDevices(db, id))); });
}

// A device with no stored inventory answers success with null data rather than a failure.
Json deviceInventoryReply(std::int64_t id) {
  return withStore([&](store::SnmpDatabase& db) {
    auto row = store::getDeviceInventory(db, id);
    return util::successDataReply(row ? std::move(*row) : Json(nullptr));
  });
}

// The reader captures the store by reference and is valid only while allInterfacesDocument runs.
Json allInterfacesReply() {
  return withStore([](store::SnmpDatabase& db) {
    return allInterfacesDocument(store::getAllSnmpDevices(db),
                                 [&](std::int64_t id) { return store::getDeviceInterfaces(db, id); });
  });
}

// A missing or non-positive switch_id gives "" without calling the reader. Text matching is done
// on lower-cased copies; e.g. sys_descr "MR33 Cloud Managed" matches both "mr" at the start and
// "cloud managed", giving wireless_ap. Otherwise the reader supplies the inventory's own type.
std::string inventoryDeviceType(const Json& item, const std::function<std::string(std::int64_t)>& typeOfSwitch) {
  const std::int64_t sw = util::optInt(item, "switch_id", 0);
  if (sw <= 0) return "";
  const std::string descr = util::toLower(util::optString(item, "sys_descr", ""));
  const std::string name = util::toLower(util::optString(item, "device_name", ""));
  if (containsText(descr, "meraki") || containsText(descr, "cloud managed") || descr.starts_with("mr") ||
      descr.starts_with("mv") || descr.starts_with("mw") || descr.starts_with("cw") || containsText(name, "wifi") ||
      containsText(name, "ap"))
    return "wireless_ap";
  return typeOfSwitch(sw);
}

Json inventoryReply() {
  return withStore([](store::SnmpDatabase& db) {
    auto items = store::getInventoryList(db);
    for (auto& item : items) {
      // Each item has its own try, so one failed type lookup leaves that item's type "" and the
      // rest are still filled.
      try {
        item["device_type"] = inventoryDeviceType(item, inventoryTypeOfSwitch);
      } catch (const std::exception&) {
        item["device_type"] = "";
      }
    }
    const auto map = netmap::globalNetMapDb();
    std::vector<Json> connections;
    // All map connections are read once and reused for every item; without a map each item gets an
    // empty list.
    if (map) connections = netmap::getAllConnections(*map);
    for (auto& item : items) {
      try {
        item["connected_to"] = map ? connectedTo(*map, util::optInt(item, "switch_id", 0), connections) : Json::array();
      } catch (const std::exception&) {
        // If connectedTo throws, an already present connected_to is kept, otherwise an empty list
        // is set.
        if (!item.contains("connected_to")) item["connected_to"] = Json::array();
      }
    }
    return util::successDataReply(util::jsonArray(std::move(items)));
  });
}

Json saveDeviceSettingsReply(std::int64_t id, std::string_view body) {
  return withStore([&](store::SnmpDatabase& db) {
    const Json request = util::parseJson(body);
    store::DeviceSnmpSettings s;
    // The first four fields use the require helpers; the rest fall back to their defaults when
    // absent. Anything thrown while reading them is answered by withStore.
    s.version = util::requireString(request, "version", "v2c");
    s.port = util::requireInt(request, "port", 161);
    s.pollInterval = util::requireInt(request, "poll_interval", 300);
    s.enabled = util::requireBool(request, "enabled", true);
    s.community = util::optString(request, "community", "public");
    s.v3.user = util::optString(request, "v3_user", "");
    s.v3.authProtocol = util::optString(request, "v3_auth_protocol", "SHA");
    s.v3.authPassword = util::optString(request, "v3_auth_password", "");
    s.v3.privProtocol = util::optString(request, "v3_priv_protocol", "AES");
    s.v3.privPassword = util::optString(request, "v3_priv_password", "");
    s.v3.securityLevel = util::optString(request, "v3_security_level", "authPriv");
    // Each store result maps to its own answer; only Done goes on to the credential reload.
    switch (store::updateDeviceSnmpSettings(db, id, s)) {
      case store::WriteResult::NotFound: return util::failureReply("Device not found");
      case store::WriteResult::Failed: return util::failureReply("Failed to update settings");
      case store::WriteResult::Done: break;
    }
    // The trap receiver's credentials are reloaded only for a v3 device with a username.
    if (s.version == "v3" && !s.v3.user.empty()) reloadTrapCredentials(db);
    return util::successMessageReply("Settings updated");
  });
}

Json testDeviceReply(std::int64_t id) {
  return withStore([&](store::SnmpDatabase& db) {
    const auto device = store::getSnmpDeviceById(db, id);
    if (!device) return util::failureReply("Device not found");
    const std::string ip = util::optString(*device, "ip", "");
    const std::int64_t port = util::optInt(*device, "snmp_port", 161);
    queries::ConnectionTestResult r;
    // The settings file is read on every call, so a test always uses the current poller-wide
    // version and credentials.
    const Json config = monitoring::loadSnmpConfig();
    if (monitoring::isV3Device(*device, monitoring::configVersion(config))) {
      // A v3 device is tested as it is polled: its own credentials, the poller-wide ones
      // filling the gaps.
      const auto credentials = monitoring::buildDeviceV3Config(*device, monitoring::buildGlobalV3Config(config));
      r = queries::testConnectionV3(ip, credentials, port);
    } else {
      r = queries::testConnection(ip, util::optString(*device, "snmp_community", "public"), port);
    }
    Json out = Json::object();
    out["success"] = r.success;
    out["message"] = r.message;
    // Unlike the settings test, the response time is passed on unrounded.
    out["response_time_ms"] = r.responseTimeMs;
    return out;
  });
}

Json pollMacTableReply(std::int64_t id) {
  try {
    const auto db = store::globalSnmpDb();
    const auto poller = monitoring::globalPoller();
    // Both the store and the poller must exist, since the walk is made through the poller.
    if (!db || !poller) return util::failureReply("SNMP not initialized");
    const auto device = store::getSnmpDeviceById(*db, id);
    if (!device) return util::failureReply("Device not found");
    // The number of entries the walk stored is returned as count.
    const std::int64_t n = monitoring::pollMacTable(*poller, *device);
    Json out = util::successMessageReply("MAC table polled successfully");
    out["count"] = n;
    return out;
  } catch (const std::exception& e) {
    return util::failureReply(util::parseErrorMessage(e));
  }
}

Json pollInventoryReply(std::int64_t id) {
  try {
    const auto db = store::globalSnmpDb();
    if (!db || !monitoring::globalPoller()) return util::failureReply("SNMP not initialized");
    // The device must exist before a poll is queued; the reply returns as soon as it is queued,
    // before any data is read.
    if (!store::getSnmpDeviceById(*db, id)) return util::failureReply("Device not found");
    core::serverLog(core::LogLevel::INFO, "[API] Queuing inventory poll for device " + std::to_string(id), "");
    monitoring::queueInventoryPoll(id);
    return util::successMessageReply("Inventory poll queued. Data will update shortly.");
  } catch (const std::exception& e) {
    // Errors are written to the server log as well as answered with their plain text.
    core::serverLog(core::LogLevel::ERROR, std::string("[API] Inventory poll error: ") + e.what(), "");
    return util::failureReply(e.what());
  }
}

}  // namespace snmp::routes
