// The network-vendor name list is applied in SQL (the listing must not page through rows it
// will drop); the MAC verdicts and platform rules of neighbor_classification run per row.
#include "netmap/discovered_listing.hpp"

#include "netmap/neighbor_classification.hpp"
#include "netmap/store_guard.hpp"
#include "netmap/text_match.hpp"
#include "util/json.hpp"

namespace netmap {
namespace {
using util::consoleLine;

// Categories that skip the network-vendor tests in both the listing and the reclassification. The
// "access_point" test folds case; the other three are left to isApCameraPhoneCategory.
bool isExemptCategory(std::string_view category) {
  return isApCameraPhoneCategory(category) || asciiLower(category) == "access_point";
}

// Ends in "WHERE " so the optional category test and the fixed filters can be appended. The LEFT
// JOIN keeps records with no connected map device, whose connected_device_name and
// connected_device_ip then come back null.
constexpr const char* kListingSql =
    "SELECT d.id, d.ip, d.mac_address, d.hostname, d.device_category, d.vendor, d.discovered_via, "
    "d.connected_to_device_id, d.connected_to_port, d.first_seen, d.last_seen, d.is_active, d.notes, "
    "m.name AS connected_device_name, m.ip AS connected_device_ip "
    "FROM discovered_devices d LEFT JOIN map_devices m ON d.connected_to_device_id = m.id WHERE ";
// Vendor names must match the list exactly after lower-casing: "Cisco" is dropped here, but "Cisco
// Systems" is not and is left to the per-row MAC test. COALESCE turns a null vendor into '', so
// records with no vendor stay in rather than vanishing under NOT IN on null. Records whose ip, or
// case-folded hostname, belongs to a map device with switch_id above 0 are left out.
constexpr const char* kListingFilters =
    "d.is_active = 1 AND d.device_category != 'network_device' "
    "AND (d.device_category IN ('ap', 'camera', 'phone', 'access_point') OR LOWER(COALESCE(d.vendor, '')) NOT IN ("
    "'cisco', 'juniper', 'juniper networks', 'arista', 'arista networks', 'extreme', 'extreme networks', "
    "'brocade', 'mellanox', 'fortinet', 'palo alto', 'palo alto networks', 'hpe', 'hewlett packard enterprise', "
    "'dell', 'dell networking', 'aruba', 'cisco meraki', 'meraki', 'mikrotik', 'ubiquiti', 'netgear', "
    "'sonicwall', 'check point', 'huawei', 'zyxel', 'allied telesis', 'dlink', 'd-link')) "
    "AND NOT EXISTS (SELECT 1 FROM map_devices x WHERE x.switch_id > 0 AND x.ip = d.ip) "
    "AND NOT EXISTS (SELECT 1 FROM map_devices y WHERE y.switch_id > 0 AND LOWER(y.name) = LOWER(d.hostname)) "
    "ORDER BY d.last_seen DESC";

util::Json listedRow(const util::NamedCells& c) {
  util::Json row = util::Json::object();
  row["id"] = c.integer("id", 0);
  for (const char* key : {"ip", "mac_address", "hostname", "device_category", "vendor", "discovered_via"})
    row[key] = c.text(key);
  row["connected_to_device_id"] = c.integer("connected_to_device_id", 0);
  for (const char* key : {"connected_to_port", "first_seen", "last_seen"}) row[key] = c.text(key);
  row["is_active"] = c.integer("is_active", 0) == 1;
  for (const char* key : {"notes", "connected_device_name", "connected_device_ip"}) row[key] = c.text(key);
  return row;
}

// Expects lower-cased text: "Access_Point" arrives as "access_point" and counts under
// access_points. Any other text, "network_device" included, counts under "other".
const char* countKey(const std::string& category) {
  if (category == "phone") return "phones";
  if (category == "printer") return "printers";
  if (category == "camera") return "cameras";
  if (category == "ap" || category == "access_point") return "access_points";
  if (category == "server") return "servers";
  if (category == "iot") return "iot";
  if (category == "computer" || category == "workstation") return "computers";
  return "other";
}
}  // namespace

std::vector<util::Json> getDiscoveredDevices(NetMapDatabase& store, const std::string& category) {
  std::lock_guard hold(store.lock);
  // When present, the category placeholder is the first ?, so it is bound as parameter 1.
  auto rows = store.db.prepare(std::string(kListingSql) + (category.empty() ? "" : "d.device_category = ? AND ") +
                               kListingFilters);
  if (!category.empty()) rows.bind(1, category);
  // All rows are read out before any update runs, so the re-marking never happens between steps of
  // the open SELECT.
  struct Read {
    util::Json row;
    std::string mac, vendor, category;
  };
  std::vector<Read> read;
  {
    const util::NamedCells c(rows);
    while (rows.step()) read.push_back({listedRow(c), c.text("mac_address"), c.text("vendor"), c.text("device_category")});
  }
  std::vector<util::Json> listed;
  for (auto& r : read) {
    // A MAC text of 7 characters or fewer, such as "00:1a", skips the OUI test and is listed.
    if (r.mac.size() > 7 && !isExemptCategory(r.category)) {
      const auto verdict = isNetworkVendorMac(r.mac);
      if (verdict.isNetworkVendor) {
        consoleLine("[GetDiscoveredDevices] Filtered out network device by MAC: " + r.mac + " (" + verdict.vendor +
                    ")");
        // Marking the record network_device lets the SQL filter drop it on later listings without
        // the MAC test. The verdict's vendor replaces the stored one unless it is empty.
        try {
          store.db.execute("UPDATE discovered_devices SET device_category = 'network_device', vendor = ? WHERE id = ?",
                           {verdict.vendor.empty() ? r.vendor : verdict.vendor, r.row["id"].get<std::int64_t>()});
        } catch (const std::exception&) {
          // The row stays out of the list; the next listing tries the mark again.
        }
        continue;
      }
    }
    listed.push_back(std::move(r.row));
  }
  return listed;
}

util::Json getDiscoveredCategoryCounts(NetMapDatabase& store) {
  std::lock_guard hold(store.lock);
  util::Json counts = util::Json::object();
  // All nine keys start at 0, so each is present even when no record is active.
  for (const char* key : {"total", "phones", "printers", "cameras", "access_points", "servers", "iot", "computers",
                          "other"})
    counts[key] = 0;
  // Only is_active filters here, so records marked network_device count in total and under
  // "other".
  auto rows = store.db.prepare(
      "SELECT device_category, COUNT(*) AS n FROM discovered_devices WHERE is_active = 1 GROUP BY device_category");
  const util::NamedCells c(rows);
  while (rows.step()) {
    const std::int64_t n = c.integer("n", 0);
    counts["total"] = counts["total"].get<std::int64_t>() + n;
    // Groups that differ only in case, such as "Phone" and "phone", add into the same key.
    const char* key = countKey(asciiLower(c.text("device_category")));
    counts[key] = counts[key].get<std::int64_t>() + n;
  }
  return counts;
}

std::int64_t reclassifyNetworkDevices(NetMapDatabase& store) {
  std::lock_guard hold(store.lock);
  std::int64_t marked = 0;
  try {
    // GROUP BY d.id keeps one row per record when several LLDP neighbours match by name, ip or
    // device id; which neighbour's remote_platform comes back is then not fixed by the query. A
    // record with no neighbour gets an empty platform.
    auto rows = store.db.prepare(
        "SELECT d.id, d.hostname, d.ip, d.mac_address, COALESCE(n.remote_platform, '') AS platform, "
        "d.device_category FROM discovered_devices d LEFT JOIN lldp_neighbors n ON (n.remote_system_name = "
        "d.hostname OR n.remote_ip = d.ip OR LOWER(n.remote_device_id) = LOWER(d.hostname)) "
        "WHERE d.device_category != 'network_device' GROUP BY d.id");
    struct Candidate {
      std::int64_t id;
      std::string hostname, ip, mac, platform, category;
    };
    std::vector<Candidate> candidates;
    const util::NamedCells c(rows);
    while (rows.step())
      candidates.push_back({c.integer("id", 0), c.text("hostname"), c.text("ip"), c.text("mac_address"),
                            c.text("platform"), c.text("device_category")});
    for (const auto& d : candidates) {
      if (isExemptCategory(d.category)) continue;
      std::string reason;
      if (isNetworkDevice(d.platform, d.hostname)) {
        reason = "platform/hostname";
      } else {
        // Without a platform or hostname verdict, the MAC path needs more than 7 characters of MAC
        // text. A platform pointing to an exempt category, such as a phone, stops it even for a
        // network-vendor OUI.
        if (d.mac.size() <= 7) continue;
        if (isExemptCategory(categoryFromPlatform(d.platform, d.hostname))) continue;
        const auto verdict = isNetworkVendorMac(d.mac);
        if (!verdict.isNetworkVendor) continue;
        reason = "MAC OUI (" + verdict.vendor + ")";
      }
      // This update has no try of its own: a failure jumps to the catch below, skipping the
      // remaining candidates and the DELETE.
      store.db.execute("UPDATE discovered_devices SET device_category = 'network_device' WHERE id = ?", {d.id});
      ++marked;
      consoleLine("[Reclassify] Marked as network_device: " + d.hostname + " (" + d.ip + ", MAC: " + d.mac + ") - " +
                  reason);
    }
    // Unlike the listing's filter, the hostname here must equal the map device name exactly, with
    // no case folding.
    const int removed = store.db.execute(
        "DELETE FROM discovered_devices WHERE ip IN (SELECT ip FROM map_devices WHERE switch_id > 0) OR hostname IN "
        "(SELECT name FROM map_devices WHERE switch_id > 0)");
    if (removed > 0)
      consoleLine("[Reclassify] Removed " + std::to_string(removed) + " devices that exist in network topology");
  } catch (const std::exception& e) {
    consoleLine(std::string("[Reclassify] Error: ") + e.what());
  }
  return marked;
}

}  // namespace netmap
