// Synchronisation of map devices from the inventory, and their rows read back.
//
// The SNMP data is read in one query into a table keyed by address (the row read last wins
// for an address that several rows share), instead of one query per device.
#include "netmap/map_devices.hpp"

#include <optional>
#include <unordered_map>

#include "netmap/store_guard.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
using util::consoleLine;

// The inventory's and snmp.db's texts: blanks, tabs and quotes trimmed; unlike the text
// rule, line ends stay and the word null is itself.
constexpr std::string_view kSyncTrim = " \t\"'";
std::string syncCell(const util::Statement& row, int column) {
  return util::trimChars(row.text(column).value_or(""), kSyncTrim);
}

// The SNMP store's view of one address, each field a trimmed text.
struct SnmpFacts {
  std::string status, vendor, sysDescr;
};
using SnmpLookup = std::unordered_map<std::string, SnmpFacts>;

// Opening read-only never creates a missing file, and NOMUTEX suits a connection used by one
// thread only.
constexpr int kReadOnly = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

// Fills `lookup` from snmp.db beside the inventory (only the given address when not empty).
// A failure prints its line and leaves the table as far as it was filled.
void loadSnmpLookup(const std::string& switchesPath, const std::string& onlyIp, SnmpLookup& lookup) {
  // snmp.db is found by text replacement, so "/data/switches.db" gives "/data/snmp.db". A path
  // without that text stays unchanged.
  const std::string snmpPath = util::replaceAll(switchesPath, "switches.db", "snmp.db");
  try {
    auto snmp = util::Database::open(snmpPath, kReadOnly);
    auto rows = onlyIp.empty() ? snmp.prepare("SELECT ip, status, vendor, sys_descr FROM snmp_devices")
                               : snmp.prepare("SELECT ip, status, vendor, sys_descr FROM snmp_devices WHERE ip = ?");
    // Only the filtered form binds the address, and only the full load prints a count.
    if (!onlyIp.empty()) rows.bind(1, onlyIp);
    const util::NamedCells c(rows);
    while (rows.step()) {
      std::string ip = syncCell(rows, c.index("ip"));
      // Rows with an empty address are skipped, and a repeated address overwrites its earlier
      // entry.
      if (ip.empty()) continue;
      lookup[ip] = {syncCell(rows, c.index("status")), syncCell(rows, c.index("vendor")),
                    syncCell(rows, c.index("sys_descr"))};
    }
    if (onlyIp.empty()) consoleLine("[NetMap DB] Loaded SNMP data for " + std::to_string(lookup.size()) + " devices");
  } catch (const std::exception& e) {
    consoleLine(std::string("[NetMap DB] Could not read SNMP data: ") + e.what());
  }
}

// Copies one inventory row into map_devices, with the inventory id as switch_id. Without SNMP
// facts for the address, the status is "unknown" and the vendor empty. The SNMP write runs only
// when a description or vendor is known, and it touches every map device on that address, setting
// status to the SNMP status there as well.
void syncOne(NetMapDatabase& store, const util::Statement& rows, const util::NamedCells& c, const SnmpLookup& lookup) {
  const std::int64_t id = util::cellInt(rows, c.index("id"), 0);
  const std::string ip = syncCell(rows, c.index("ip"));
  const std::string name = syncCell(rows, c.index("name"));
  const std::string type = syncCell(rows, c.index("device_type"));
  const auto found = lookup.find(ip);
  const SnmpFacts facts = found != lookup.end() ? found->second : SnmpFacts{"unknown", "", ""};
  consoleLine("[NetMap DB] Syncing device: id=" + std::to_string(id) + " ip=" + ip + " name=" + name + " type=" + type);
  upsertMapDevice(store, id, ip, name, type, facts.vendor, facts.status);
  if (!facts.sysDescr.empty() || !facts.vendor.empty())
    updateMapDeviceSnmpInfo(store, ip, facts.status, "", facts.sysDescr, facts.vendor);
}

// Builds a MapDeviceRow from the statement's current row. Every key must be among the selected
// columns: kRowColumns, plus last_updated when withLastUpdated is true.
util::Json mapDeviceRow(const util::NamedCells& c, bool withLastUpdated) {
  util::Json row = util::Json::object();
  row["id"] = c.integer("id", 0);
  row["switch_id"] = c.integer("switch_id", 0);
  for (const char* key : {"ip", "name", "device_type", "vendor", "status"}) row[key] = c.text(key);
  row["pos_x"] = c.real("pos_x", 0.0);
  row["pos_y"] = c.real("pos_y", 0.0);
  for (const char* key : {"snmp_status", "uptime", "sys_descr"}) row[key] = c.text(key);
  row["layer"] = c.integer("layer", 3);
  if (withLastUpdated) row["last_updated"] = c.text("last_updated");
  return row;
}

// One column list shared by all three readers, so mapDeviceRow always finds the same names.
constexpr std::string_view kRowColumns =
    "id, switch_id, ip, name, device_type, vendor, status, pos_x, pos_y, snmp_status, uptime, sys_descr, layer";
}  // namespace

// Update-or-insert keyed by switch_id: a look-up, then an UPDATE that refreshes last_updated, or
// an INSERT. Both run inside one guardedVoid call. Neither statement names pos_x, pos_y or layer,
// so an existing device keeps them.
void upsertMapDevice(NetMapDatabase& store, std::int64_t switchId, const std::string& ip, const std::string& name,
                     const std::string& deviceType, const std::string& vendor, const std::string& status) {
  detail::guardedVoid(store, "", [&] {
    if (store.db.queryOne("SELECT id FROM map_devices WHERE switch_id = ?", {switchId})) {
      store.db.execute(
          "UPDATE map_devices SET ip = ?, name = ?, device_type = ?, vendor = ?, status = ?, "
          "last_updated = CURRENT_TIMESTAMP WHERE switch_id = ?",
          {ip, name, deviceType, vendor, status, switchId});
    } else {
      store.db.execute(
          "INSERT INTO map_devices (switch_id, ip, name, device_type, vendor, status) VALUES (?, ?, ?, ?, ?, ?)",
          {switchId, ip, name, deviceType, vendor, status});
    }
  });
}

void updateMapDeviceSnmpInfo(NetMapDatabase& store, const std::string& ip, const std::string& snmpStatus,
                             const std::string& uptime, const std::string& sysDescr, const std::string& vendor) {
  detail::guardedVoid(store, "", [&] {
    // NULLIF turns an empty vendor into NULL, and COALESCE then falls back to the stored vendor.
    // snmpStatus is bound twice, once for snmp_status and once for status.
    store.db.execute(
        "UPDATE map_devices SET snmp_status = ?, uptime = ?, sys_descr = ?, vendor = COALESCE(NULLIF(?, ''), vendor), "
        "status = ?, last_updated = CURRENT_TIMESTAMP WHERE ip = ?",
        {snmpStatus, uptime, sysDescr, vendor, snmpStatus, ip});
  });
}

void syncAllDevices(NetMapDatabase& store, const std::string& switchesPath) {
  consoleLine("[NetMap DB] syncAllDevices: Starting sync from " + switchesPath);
  std::string failure;
  {
    try {
      // Read-only: a wrong path must not leave an empty switches.db behind. The start-up's
      // thread has the file open already.
      std::optional<util::Database> own;
      // The calling thread's existing connection to the inventory is reused when there is one.
      // Otherwise a read-only one is opened into `own`, which lives until the end of the try
      // block.
      util::Database* inventory = util::threadConnectionTo(switchesPath);
      if (!inventory) inventory = &own.emplace(util::Database::open(switchesPath, kReadOnly));
      SnmpLookup lookup;
      // One full SNMP load serves every row. If it fails, the table stays partly filled or empty,
      // and devices without facts sync with status "unknown".
      loadSnmpLookup(switchesPath, "", lookup);
      auto rows = inventory->prepare("SELECT id, ip, name, device_type FROM switches");
      const util::NamedCells c(rows);
      std::int64_t count = 0;
      while (rows.step()) {
        syncOne(store, rows, c, lookup);
        ++count;
      }
      consoleLine("[NetMap DB] Synced " + std::to_string(count) + " devices from switches.db");
    } catch (const std::exception& e) {
      // Only the message is kept, so the report comes after the block's connections are destroyed.
      failure = e.what();
    }
  }  // the inventory connection is closed before the error is reported
  if (!failure.empty()) consoleLine("[NetMap DB] ERROR syncing all devices: " + failure);
}

bool syncMapDevice(NetMapDatabase& store, const std::string& switchesPath, std::int64_t switchId) {
  try {
    // Always opens its own read-only connection, with no reuse of a thread connection.
    auto inventory = util::Database::open(switchesPath, kReadOnly);
    auto rows = inventory.prepare("SELECT id, ip, name, device_type FROM switches WHERE id = ?");
    rows.bind(1, switchId);
    // No inventory row with this id: false, and nothing is written.
    if (!rows.step()) return false;
    const util::NamedCells c(rows);
    SnmpLookup lookup;
    const std::string ip = syncCell(rows, c.index("ip"));
    // The SNMP load is filtered to this row's address and skipped for an empty address, which then
    // syncs as "unknown".
    if (!ip.empty()) loadSnmpLookup(switchesPath, ip, lookup);
    syncOne(store, rows, c, lookup);
    return true;
  } catch (const std::exception& e) {
    consoleLine(std::string("[NetMap DB] ERROR syncing device: ") + e.what());
    return false;
  }
}

std::vector<util::Json> getAllMapDevices(NetMapDatabase& store) {
  // The store's lock is held while the statement is prepared and stepped through.
  std::lock_guard hold(store.lock);
  auto rows = store.db.prepare(std::string("SELECT ") + std::string(kRowColumns) +
                               ", last_updated FROM map_devices ORDER BY name");
  const util::NamedCells c(rows);
  std::vector<util::Json> devices;
  while (rows.step()) devices.push_back(mapDeviceRow(c, true));
  consoleLine("[NetMap DB] getAllMapDevices: Found " + std::to_string(devices.size()) +
              " devices in map_devices table");
  return devices;
}

std::optional<util::Json> getMapDeviceByIp(NetMapDatabase& store, const std::string& ip) {
  std::lock_guard hold(store.lock);
  // No last_updated is selected here, matching withLastUpdated=false. With several map devices on
  // one address, only the first row stepped is returned.
  auto row = store.db.prepare(std::string("SELECT ") + std::string(kRowColumns) + " FROM map_devices WHERE ip = ?");
  row.bind(1, ip);
  if (!row.step()) return std::nullopt;
  return mapDeviceRow(util::NamedCells(row), false);
}

std::optional<util::Json> getMapDeviceById(NetMapDatabase& store, std::int64_t id) {
  std::lock_guard hold(store.lock);
  auto row = store.db.prepare(std::string("SELECT ") + std::string(kRowColumns) +
                              ", last_updated FROM map_devices WHERE id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return mapDeviceRow(util::NamedCells(row), true);
}

}  // namespace netmap
