// Synchronisation from switches.db, settings writes and device removal.
//
// The bulk pass holds no lock between rows: poller writes and route reads may run between
// two rows of one pass; each row is one look-up and one write under the lock.
#include "snmp/store/device_sync.hpp"

#include <optional>

#include "core/secret_cipher.hpp"
#include "snmp/store/store_guard.hpp"
#include "util/strings.hpp"

namespace snmp::store {
namespace {
using detail::guarded;
using detail::kMask;
using util::consoleLine;

// These are the characters trimmed from inventory texts: space, tab, double quote and single
// quote.
constexpr std::string_view kInventoryTrim = " \t\"'";

// The value to bind for a secret column and whether the stored one is kept instead.
struct SecretParam {
  // 1 tells the SQL CASE to keep the column's current value; it is bound as an integer so that "?
  // = 1" compares numbers.
  std::int64_t keep;
  std::string stored;
};
SecretParam secretParam(const std::string& plain) {
  // "********" gives {1, ""}; the empty text is bound but unused because the CASE keeps the
  // column. Any other input, an empty string included, is encrypted and replaces the stored
  // secret.
  if (plain == kMask) return {1, std::string()};
  return {0, core::encryptPassword(plain)};
}
}  // namespace

bool syncDeviceFromSwitch(SnmpDatabase& store, std::int64_t switchId, const std::string& ip,
                          const std::string& name) {
  return guarded(store, "[SNMP DB] Error syncing device: ", false, [&] {
    // The look-up and the write run in one lock hold, so no other store operation can insert the
    // same switch_id between them.
    if (store.db.queryOne("SELECT id FROM snmp_devices WHERE switch_id = ?", {switchId})) {
      store.db.execute("UPDATE snmp_devices SET ip = ?, name = ?, updated_at = CURRENT_TIMESTAMP WHERE switch_id = ?",
                       {ip, name, switchId});
      consoleLine("[SNMP DB] Updated device from switch: " + name + " (" + ip + ")");
    } else {
      store.db.execute(
          "INSERT INTO snmp_devices (switch_id, ip, name, snmp_enabled, created_at, updated_at) "
          "VALUES (?, ?, ?, 1, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
          {switchId, ip, name});
      consoleLine("[SNMP DB] Added device from switch: " + name + " (" + ip + ")");
    }
    return true;
  });
}

void syncAllFromSwitchesDb(SnmpDatabase& store, const std::string& switchesDbPath) {
  // The single try covers the whole pass. A throw, for example from requireInt64 on an id that is
  // not an integer, ends it, while the rows already synced stay written.
  try {
    // Read-only: a wrong path must not leave an empty switches.db behind. The start-up's
    // thread has the file open already.
    std::optional<util::Database> own;
    util::Database* inventory = util::threadConnectionTo(switchesDbPath);
    // own is destroyed when the try block ends, closing a connection opened here; the thread's
    // shared connection is only borrowed.
    if (!inventory) inventory = &own.emplace(util::Database::open(switchesDbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    auto rows = inventory->prepare("SELECT id, ip, name FROM switches");
    // The stored texts trimmed of blanks and quotes (no "null" rule here).
    const NamedCells cells(rows);
    const auto stored = [&](std::string_view column) {
      // A NULL cell becomes the empty string before trimming.
      return util::trimChars(rows.text(cells.index(column)).value_or(""), kInventoryTrim);
    };
    while (rows.step()) syncDeviceFromSwitch(store, util::requireInt64(stored("id")), stored("ip"), stored("name"));
    consoleLine("[SNMP DB] Synced all devices from switches.db");
  } catch (const std::exception& e) {
    consoleLine(std::string("[SNMP DB] Error syncing all devices: ") + e.what());
  }
}

std::int64_t updateAllDevicesSnmpSettings(SnmpDatabase& store, const PollerWideSettings& s) {
  return guarded(store, "[SNMP DB] Error updating all devices: ", std::int64_t{-1}, [&] {
    // Only the exact text "v3" writes the v3 columns and leaves snmp_community as it is; every
    // other version writes the community and leaves the v3 columns.
    if (s.version == "v3") {
      const auto auth = secretParam(s.v3.authPassword);
      const auto priv = secretParam(s.v3.privPassword);
      // Neither UPDATE has a WHERE clause, so every row is rewritten.
      store.db.execute(
          "UPDATE snmp_devices SET snmp_version = ?, snmp_port = ?, poll_interval = ?, v3_user = ?, "
          "v3_auth_protocol = ?, v3_auth_password = CASE WHEN ? = 1 THEN v3_auth_password ELSE ? END, "
          "v3_priv_protocol = ?, v3_priv_password = CASE WHEN ? = 1 THEN v3_priv_password ELSE ? END, "
          "v3_security_level = ?, updated_at = CURRENT_TIMESTAMP",
          {s.version, s.port, s.pollInterval, s.v3.user, s.v3.authProtocol, auth.keep, auth.stored,
           s.v3.privProtocol, priv.keep, priv.stored, s.v3.securityLevel});
    } else {
      const auto community = secretParam(s.community);
      store.db.execute(
          "UPDATE snmp_devices SET snmp_version = ?, "
          "snmp_community = CASE WHEN ? = 1 THEN snmp_community ELSE ? END, snmp_port = ?, poll_interval = ?, "
          "updated_at = CURRENT_TIMESTAMP",
          {s.version, community.keep, community.stored, s.port, s.pollInterval});
    }
    // The count is of all rows, which equals the rows updated because the update had no filter; a
    // value that does not parse gives 0.
    auto count = store.db.queryValue("SELECT COUNT(*) FROM snmp_devices");
    return count ? util::parseInt64(*count).value_or(0) : std::int64_t{0};
  });
}

WriteResult updateDeviceSnmpSettings(SnmpDatabase& store, std::int64_t deviceId, const DeviceSnmpSettings& s) {
  // The failure stays silent as before, but a device that does not exist is no success.
  return guarded(store, "", WriteResult::Failed, [&] {
    const auto community = secretParam(s.community);
    const auto auth = secretParam(s.v3.authPassword);
    const auto priv = secretParam(s.v3.privPassword);
    // execute returns the number of changed rows. updated_at always changes, so any existing id
    // gives at least 1.
    const int changed = store.db.execute(
        "UPDATE snmp_devices SET snmp_community = CASE WHEN ? = 1 THEN snmp_community ELSE ? END, "
        "snmp_version = ?, snmp_port = ?, poll_interval = ?, snmp_enabled = ?, v3_user = ?, v3_auth_protocol = ?, "
        "v3_auth_password = CASE WHEN ? = 1 THEN v3_auth_password ELSE ? END, v3_priv_protocol = ?, "
        "v3_priv_password = CASE WHEN ? = 1 THEN v3_priv_password ELSE ? END, v3_security_level = ?, "
        "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
        {community.keep, community.stored, s.version, s.port, s.pollInterval, std::int64_t{s.enabled ? 1 : 0},
         s.v3.user, s.v3.authProtocol, auth.keep, auth.stored, s.v3.privProtocol, priv.keep, priv.stored,
         s.v3.securityLevel, deviceId});
    return changed > 0 ? WriteResult::Done : WriteResult::NotFound;
  });
}

bool deleteSnmpDevice(SnmpDatabase& store, std::int64_t switchId) {
  // The lock is held for the whole removal, and the try is written out here instead of using
  // guarded so that each step can print its own line.
  std::lock_guard hold(store.lock);
  // The id text is built before the try so the catch can use it.
  const std::string idText = std::to_string(switchId);
  try {
    auto row = store.db.prepare("SELECT id, name, ip FROM snmp_devices WHERE switch_id = ?");
    row.bind(1, switchId);
    if (!row.step()) {
      consoleLine("[SNMP DB] ⚠️  Device with switch ID " + idText +
                  " not found in SNMP database (might not have been synced)");
      return false;
    }
    const NamedCells cells(row);
    const std::int64_t id = cells.integer("id", 0);
    const std::string name = util::trimChars(row.text(cells.index("name")).value_or(""), kInventoryTrim);
    const std::string ip = row.text(cells.index("ip")).value_or("");
    // name and ip are copied out first, then the SELECT statement is replaced by an empty one so
    // it is finished before the deletes run.
    row = util::Statement();
    consoleLine("[SNMP DB] 🗑️  Starting comprehensive SNMP cleanup for device '" + name + "' (IP: " + ip + ")");

    // The trap table may not exist yet; its failure does not stop the removal.
    try {
      // The trap deletes run before the transaction begins, so they stay done even if the later
      // deletes fail and are not committed.
      store.db.execute("DELETE FROM snmp_trap_history WHERE device_id = ?", {id});
      consoleLine("[SNMP DB] ✅ Deleted trap history for device ID " + std::to_string(id));
      // Traps from an address that another monitored device still has belong to it too.
      store.db.execute(
          "DELETE FROM snmp_trap_history WHERE source_ip = ? "
          "AND NOT EXISTS (SELECT 1 FROM snmp_devices WHERE ip = ? AND id != ?)",
          {ip, ip, id});
      consoleLine("[SNMP DB] ✅ Deleted trap history for source IP " + ip);
    } catch (const std::exception& e) {
      consoleLine(std::string("[SNMP DB] ⚠️  Error deleting trap history: ") + e.what());
    }

    // Every delete from here to commit belongs to one transaction; a throw before commit reaches
    // the outer catch without committing.
    util::Transaction transaction(store.db);
    for (const char* table : {"snmp_poll_oids", "snmp_data", "snmp_interfaces", "snmp_interface_traffic",
                              "snmp_mac_table", "snmp_inventory", "snmp_device_capabilities", "snmp_discovery_log",
                              "snmp_alert_history"})
      store.db.execute(std::string("DELETE FROM ") + table + " WHERE device_id = ?", {id});
    // This must run before snmp_alerts is emptied, because the subquery reads the device's alert
    // ids from that table.
    store.db.execute("DELETE FROM snmp_alert_history WHERE alert_id IN (SELECT id FROM snmp_alerts WHERE device_id = ?)",
                     {id});
    store.db.execute("DELETE FROM snmp_alerts WHERE device_id = ?", {id});
    // The device row goes last, after every table that refers to its id.
    store.db.execute("DELETE FROM snmp_devices WHERE id = ?", {id});
    transaction.commit();
    consoleLine("[SNMP DB] ✅ Successfully deleted device '" + name + "' (IP: " + ip + ") and all related data");
    consoleLine("[SNMP DB] ℹ️  CASCADE cleaned: poll_oids, poll_data, interfaces, traffic, alerts, inventory");
    return true;
  } catch (const std::exception& e) {
    // Only a failure outside the inner trap-history try reaches this line.
    consoleLine("[SNMP DB] ❌ Error deleting device with switch ID " + idText + ": " + e.what());
    return false;
  }
}

}  // namespace snmp::store
