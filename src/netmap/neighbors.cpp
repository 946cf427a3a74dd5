/*
 * Writes and reads the neighbour reports of map devices, and turns the non-gear ends of those
 * reports into rows of the discovered-device inventory. storeNeighbor inserts the report under the
 * store's lock and then releases it. It then classifies the remote end with the neighbour
 * classification functions and hands the end device to fileEndDeviceByIp or fileEndDeviceByMac,
 * which take the lock again. One process-wide DebugLog with its own mutex receives the progress
 * and error lines. The store helpers write to it while holding the store's lock, and the log never
 * takes the store's lock, so when both are held the store's lock comes first.
 */
#include "netmap/neighbors.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "netmap/neighbor_classification.hpp"
#include "netmap/oui.hpp"
#include "netmap/store_guard.hpp"
#include "shared/data_folder.hpp"
#include "util/json.hpp"
#include "util/time_format.hpp"

namespace netmap {
namespace {
using util::consoleLine;

// There is one per process (see debugLog). The mutex guards both the path and the stream, and
// every function below that touches them takes it first.
struct DebugLog {
  std::mutex lock;
  std::filesystem::path path;
  std::ofstream file;
};
DebugLog& debugLog() {
  static DebugLog log;
  return log;
}

// Caller holds the log's lock.
void openLocked(DebugLog& log) {
  // The path is built lazily, on first use and again after closeNetMapDebugLog has cleared it, so
  // a changed data folder takes effect.
  if (log.path.empty()) log.path = shared::dataFolder() / "discovery_debug.log";
  if (log.file.is_open()) return;
  std::error_code ignored;
  // A failure here is ignored. The open below then fails, and callers find the file closed and
  // drop their line.
  std::filesystem::create_directories(log.path.parent_path(), ignored);
  log.file.clear();
  // Appending keeps the lines of earlier runs, and binary mode writes '\n' without translation.
  log.file.open(log.path, std::ios::app | std::ios::binary);
}

constexpr std::string_view kNeighborColumns =
    "id, local_interface, remote_device_id, remote_port_id, remote_system_name, remote_ip, remote_platform, "
    "discovered_at";
constexpr std::string_view kNeighborTexts[] = {"local_interface", "remote_device_id", "remote_port_id",
                                               "remote_system_name", "remote_ip", "remote_platform",
                                               "discovered_at"};

// Merges into the inventory row with this IP, or creates one. On update, a non-empty MAC, hostname
// or vendor replaces the stored one, while an empty one keeps it. The category replaces only
// "unknown" or "". "lldp" is added to discovered_via once: "arp" becomes "arp,lldp", "" becomes
// "lldp", and "arp,lldp" stays as it is. The connection, last_seen and is_active are always set.
// Errors are logged, not thrown.
void fileEndDeviceByIp(NetMapDatabase& store, std::int64_t deviceId, const std::string& localInterface,
                       const std::string& remoteDeviceId, const std::string& remoteIp, const std::string& mac,
                       const std::string& category, const std::string& vendor) {
  netMapDebugLog("Adding end device to inventory: " + remoteDeviceId + " (" + remoteIp + ") category=" + category);
  std::lock_guard hold(store.lock);
  try {
    if (store.db.queryOne("SELECT id FROM discovered_devices WHERE ip = ?", {remoteIp})) {
      store.db.execute(
          "UPDATE discovered_devices SET "
          "mac_address = COALESCE(NULLIF(?, ''), mac_address), "
          "hostname = COALESCE(NULLIF(?, ''), hostname), "
          "device_category = CASE WHEN device_category = 'unknown' OR device_category = '' THEN ? "
          "ELSE device_category END, "
          "vendor = COALESCE(NULLIF(?, ''), vendor), "
          "discovered_via = CASE WHEN discovered_via LIKE '%lldp%' THEN discovered_via "
          "WHEN discovered_via = '' THEN 'lldp' ELSE discovered_via || ',lldp' END, "
          "connected_to_device_id = ?, connected_to_port = ?, last_seen = CURRENT_TIMESTAMP, is_active = 1 "
          "WHERE ip = ?",
          {mac, remoteDeviceId, category, vendor, deviceId, localInterface, remoteIp});
      netMapDebugLog("Updated existing end device: " + remoteIp);
    } else {
      store.db.execute(
          "INSERT INTO discovered_devices (ip, mac_address, hostname, device_category, vendor, discovered_via, "
          "connected_to_device_id, connected_to_port) VALUES (?, ?, ?, ?, ?, 'lldp', ?, ?)",
          {remoteIp, mac, remoteDeviceId, category, vendor, deviceId, localInterface});
      netMapDebugLog("Added new end device: " + remoteIp + " (" + category + ")");
    }
  } catch (const std::exception& e) {
    netMapDebugLog(std::string("ERROR adding end device to inventory: ") + e.what());
  }
}

// Unlike the IP path, an existing row with this MAC is left untouched. A new row gets "MAC:" plus
// the MAC as its ip, e.g. "MAC:00:11:22:33:44:55".
void fileEndDeviceByMac(NetMapDatabase& store, std::int64_t deviceId, const std::string& localInterface,
                        const std::string& remoteDeviceId, const std::string& mac, const std::string& category,
                        const std::string& vendor) {
  netMapDebugLog("End device has no IP, checking MAC: " + mac);
  std::lock_guard hold(store.lock);
  try {
    if (store.db.queryOne("SELECT id FROM discovered_devices WHERE mac_address = ?", {mac})) return;
    store.db.execute(
        "INSERT INTO discovered_devices (ip, mac_address, hostname, device_category, vendor, discovered_via, "
        "connected_to_device_id, connected_to_port) VALUES (?, ?, ?, ?, ?, 'lldp', ?, ?)",
        {"MAC:" + mac, mac, remoteDeviceId, category, vendor, deviceId, localInterface});
    netMapDebugLog("Added end device by MAC: " + mac);
  } catch (const std::exception& e) {
    netMapDebugLog(std::string("ERROR adding end device by MAC: ") + e.what());
  }
}
}  // namespace

void openNetMapDebugLog() {
  auto& log = debugLog();
  std::lock_guard hold(log.lock);
  openLocked(log);
}

void discoveryDebugLine(std::string_view tag, std::string_view message) {
  auto& log = debugLog();
  std::lock_guard hold(log.lock);
  openLocked(log);
  // The open failed, so the line is dropped.
  if (!log.file.is_open()) return;
  log.file << '[' << util::nowLocalText() << "] " << tag << message << '\n';
  // Flushing each line makes it reach the file before the lock is released.
  log.file.flush();
  // A failed write closes the file so that the next line opens it again.
  if (!log.file) log.file.close();
}

void netMapDebugLog(std::string_view message) { discoveryDebugLine("[STORE] ", message); }

void closeNetMapDebugLog() {
  auto& log = debugLog();
  std::lock_guard hold(log.lock);
  log.file.close();
  log.path.clear();
}

void storeNeighbor(NetMapDatabase& store, std::int64_t deviceId, const std::string& localInterface,
                   const std::string& remoteDeviceId, const std::string& remotePortId,
                   const std::string& remoteSystemName, const std::string& remoteIp,
                   const std::string& remotePlatform) {
  netMapDebugLog("Storing neighbor: deviceId=" + std::to_string(deviceId) + " localIface=" + localInterface +
                 " remoteId=" + remoteDeviceId);
  {
    // This scope releases the store's lock before classification; the end-device helpers take it
    // again themselves.
    std::lock_guard hold(store.lock);
    try {
      store.db.execute(
          "INSERT OR REPLACE INTO lldp_neighbors (device_id, local_interface, remote_device_id, remote_port_id, "
          "remote_system_name, remote_ip, remote_platform, discovered_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)",
          {deviceId, localInterface, remoteDeviceId, remotePortId, remoteSystemName, remoteIp, remotePlatform});
      netMapDebugLog("Stored successfully");
    } catch (const std::exception& e) {
      netMapDebugLog(std::string("ERROR storing neighbor: ") + e.what());
    }
  }

  const bool gear = isNetworkDevice(remotePlatform, remoteDeviceId);
  netMapDebugLog("Device classification: " + remoteDeviceId + " platform='" + remotePlatform +
                 "' isNetworkDevice(platform/id)=" + (gear ? "true" : "false"));
  // Network gear is stored only as a report, never as an inventory row.
  if (gear) return;
  const std::string mac = extractMacFromDeviceId(remoteDeviceId);
  // An extracted MAC is either "" or 17 characters, so this tests that one was found. The vendor
  // test is skipped for the ap, camera and phone categories. For example, "SEP001122334455" on the
  // platform "Cisco IP Phone 7841" is a phone, and it is filed even if its OUI belongs to a
  // network vendor.
  if (mac.size() > 7 && !isApCameraPhoneCategory(categoryFromPlatform(remotePlatform, remoteDeviceId))) {
    const auto verdict = isNetworkVendorMac(mac);
    if (verdict.isNetworkVendor) {
      netMapDebugLog("Device MAC " + mac + " belongs to network vendor: " + verdict.vendor);
      return;
    }
  }

  const std::string category = categoryFromPlatform(remotePlatform, remoteDeviceId);
  // Platform keywords win over the OUI table, which is consulted only when no keyword matched.
  std::string vendor = vendorFromKeywords(remotePlatform);
  if (vendor.empty() && !mac.empty()) {
    vendor = lookupBuiltinOui(mac);
    if (!vendor.empty()) netMapDebugLog("Got vendor from MAC OUI: " + mac + " -> " + vendor);
  }
  // An IP is preferred as the key. With neither an IP nor a MAC, the end device is not filed.
  if (!remoteIp.empty()) {
    fileEndDeviceByIp(store, deviceId, localInterface, remoteDeviceId, remoteIp, mac, category, vendor);
  } else if (!mac.empty()) {
    fileEndDeviceByMac(store, deviceId, localInterface, remoteDeviceId, mac, category, vendor);
  }
}

std::int64_t clearDeviceNeighbors(NetMapDatabase& store, std::int64_t deviceId) {
  return detail::guarded(store, "[NetMap DB] Error clearing device LLDP/CDP neighbors: ", std::int64_t{0}, [&] {
    // The count is taken before the delete, so the return value is the number of rows removed.
    auto countRow = store.db.prepare("SELECT COUNT(*) FROM lldp_neighbors WHERE device_id = ?");
    countRow.bind(1, deviceId);
    // When the count query returns no row, the count is 0.
    const std::int64_t count = countRow.step() ? util::cellInt(countRow, 0, 0) : 0;
    store.db.execute("DELETE FROM lldp_neighbors WHERE device_id = ?", {deviceId});
    if (count > 0) {
      consoleLine("[NetMap DB] Cleared " + std::to_string(count) + " LLDP/CDP neighbors for device " +
                  std::to_string(deviceId));
    }
    return count;
  });
}

void purgeReservedVlanNeighbors(NetMapDatabase& store) {
  detail::guardedVoid(store, "", [&] {
    store.db.exec(
        "DELETE FROM lldp_neighbors WHERE "
        "local_interface LIKE '%VLAN 1002%' OR local_interface LIKE '%VLAN 1003%' OR "
        "local_interface LIKE '%VLAN 1004%' OR local_interface LIKE '%VLAN 1005%' OR "
        "remote_port_id LIKE '%VLAN 1002%' OR remote_port_id LIKE '%VLAN 1003%' OR "
        "remote_port_id LIKE '%VLAN 1004%' OR remote_port_id LIKE '%VLAN 1005%'");
  });
}

std::vector<util::Json> getDeviceNeighbors(NetMapDatabase& store, std::int64_t deviceId) {
  std::lock_guard hold(store.lock);
  // Grouping keeps one row per local interface, remote id and remote name; id and discovered_at
  // come from one of the group's rows.
  auto rows = store.db.prepare("SELECT DISTINCT " + std::string(kNeighborColumns) +
                               " FROM lldp_neighbors WHERE device_id = ? "
                               "GROUP BY local_interface, remote_device_id, remote_system_name");
  rows.bind(1, deviceId);
  const util::NamedCells c(rows);
  std::vector<util::Json> neighbors;
  while (rows.step()) {
    util::Json row = util::Json::object();
    row["id"] = c.integer("id", 0);
    for (auto key : kNeighborTexts) row[std::string(key)] = c.text(key);
    neighbors.push_back(std::move(row));
  }
  return neighbors;
}

std::vector<util::Json> getAllStoredNeighbors(NetMapDatabase& store) {
  std::lock_guard hold(store.lock);
  // Every stored row is returned, without the grouping of getDeviceNeighbors, ordered by device id
  // and then by report id.
  auto rows = store.db.prepare(
      "SELECT n.id, n.device_id, d.name as device_name, d.ip as device_ip, n.local_interface, n.remote_device_id, "
      "n.remote_port_id, n.remote_system_name, n.remote_ip, n.remote_platform, n.discovered_at "
      "FROM lldp_neighbors n LEFT JOIN map_devices d ON n.device_id = d.id ORDER BY n.device_id, n.id");
  const util::NamedCells c(rows);
  std::vector<util::Json> neighbors;
  while (rows.step()) {
    util::Json row = util::Json::object();
    row["id"] = c.integer("id", 0);
    row["device_id"] = c.integer("device_id", 0);
    row["device_name"] = c.text("device_name");
    row["device_ip"] = c.text("device_ip");
    for (auto key : kNeighborTexts) row[std::string(key)] = c.text(key);
    neighbors.push_back(std::move(row));
  }
  return neighbors;
}

}  // namespace netmap
