/*
 * Reads and writes device_connections, map_devices and pending_connections through the store's
 * database. Most operations run inside detail::guarded or guardedVoid, which return the given
 * fallback value on failure, while getDeviceConnections and getAllConnections take the store lock
 * directly and let errors reach the caller. addConnection checks for duplicate and mirrored links
 * and is reused by confirmPendingConnection, whereas addManualDevice writes its parent link
 * directly, without that check. ensureInternetNode and addManualDevice create map devices keyed by
 * negative switch ids.
 */
#include "netmap/connections.hpp"

#include "netmap/store_guard.hpp"
#include "util/json.hpp"

namespace netmap {
namespace {
using util::consoleLine;

// The shared select list; each caller appends its own joins and WHERE/ORDER. The LEFT JOINs keep
// links whose device row is gone, and those rows then get NULL names.
constexpr std::string_view kConnectionColumns =
    "SELECT c.id, c.source_device_id, c.target_device_id, c.source_interface, c.target_interface, "
    "c.connection_type, c.discovered_via, c.last_seen, s.name as source_name, t.name as target_name "
    "FROM device_connections c ";

// Each row becomes an object with three integer columns (0 when the cell gives no integer) and
// seven text columns.
std::vector<util::Json> connectionRows(util::Statement& rows) {
  const util::NamedCells c(rows);
  std::vector<util::Json> out;
  while (rows.step()) {
    util::Json row = util::Json::object();
    for (auto key : {"id", "source_device_id", "target_device_id"}) row[key] = c.integer(key, 0);
    for (auto key : {"source_interface", "target_interface", "connection_type", "discovered_via", "last_seen",
                     "source_name", "target_name"}) {
      row[key] = c.text(key);
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Matches all four columns exactly in the given direction; callers check the mirrored direction
// with a second call.
std::optional<std::int64_t> findLink(NetMapDatabase& store, std::int64_t source, std::int64_t target,
                                     const std::string& sourceInterface, const std::string& targetInterface) {
  auto row = store.db.prepare(
      "SELECT id FROM device_connections WHERE source_device_id = ? AND target_device_id = ? AND "
      "source_interface = ? AND target_interface = ?");
  row.bind(1, source).bind(2, target).bind(3, sourceInterface).bind(4, targetInterface);
  if (!row.step()) return std::nullopt;
  return row.cellInt(0);  // throws on a non-integer id: the caller's -1
}
}  // namespace

std::int64_t addConnection(NetMapDatabase& store, std::int64_t sourceId, std::int64_t targetId,
                           const std::string& sourceInterface, const std::string& targetInterface,
                           const std::string& connectionType, const std::string& discoveredVia) {
  // A self-link returns 0 before the database is touched, whatever the interface names.
  if (sourceId == targetId) return 0;
  return detail::guarded(store, "", std::int64_t{-1}, [&]() -> std::int64_t {
    // When the same link already exists its id is returned and nothing is written, so last_seen is
    // not refreshed.
    if (auto same = findLink(store, sourceId, targetId, sourceInterface, targetInterface); same && *same > 0) {
      return *same;
    }
    // Mirror check: for A→B with eth1/eth2, a stored B→A with eth2/eth1 blocks the insert and the
    // result is 0.
    if (findLink(store, targetId, sourceId, targetInterface, sourceInterface)) return 0;
    store.db.execute(
        "INSERT INTO device_connections (source_device_id, target_device_id, source_interface, target_interface, "
        "connection_type, discovered_via, last_seen) VALUES (?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)",
        {sourceId, targetId, sourceInterface, targetInterface, connectionType, discoveredVia});
    return store.db.lastInsertRowid();
  });
}

std::int64_t clearTopologyConnections(NetMapDatabase& store) {
  return detail::guarded(store, "[NetMap DB] Error clearing topology connections: ", std::int64_t{0}, [&] {
    // The count is read inside the same guarded call as the delete, so the reported number matches
    // the rows removed.
    const auto count =
        store.db.queryOne("SELECT COUNT(*) FROM device_connections WHERE discovered_via = 'topology'");
    store.db.execute("DELETE FROM device_connections WHERE discovered_via = 'topology'");
    // An empty result counts as 0, and nothing is logged then.
    const std::int64_t n = count ? count->integer(0) : 0;
    if (n > 0) consoleLine("[NetMap DB] Cleared " + std::to_string(n) + " topology connections");
    return n;
  });
}

std::vector<util::Json> getDeviceConnections(NetMapDatabase& store, std::int64_t deviceId) {
  // The lock stays held until return, including while the rows are built.
  std::lock_guard hold(store.lock);
  auto rows = store.db.prepare(std::string(kConnectionColumns) +
                               "LEFT JOIN map_devices s ON s.id = c.source_device_id "
                               "LEFT JOIN map_devices t ON t.id = c.target_device_id "
                               "WHERE c.source_device_id = ? OR c.target_device_id = ? ORDER BY c.last_seen DESC");
  rows.bind(1, deviceId).bind(2, deviceId);
  return connectionRows(rows);
}

std::vector<util::Json> getAllConnections(NetMapDatabase& store) {
  std::lock_guard hold(store.lock);
  auto rows = store.db.prepare(std::string(kConnectionColumns) +
                               "LEFT JOIN map_devices s ON c.source_device_id = s.id "
                               "LEFT JOIN map_devices t ON c.target_device_id = t.id");
  return connectionRows(rows);
}

std::int64_t ensureInternetNode(NetMapDatabase& store, bool backup) {
  // The nodes are found by switch_id -1 or -2, not by name, so a renamed node is still found.
  const std::int64_t key = backup ? -2 : -1;
  const std::string name = backup ? "Internet (Backup)" : "Internet (Primary)";
  return detail::guarded(store, "", std::int64_t{-1}, [&]() -> std::int64_t {
    auto found = store.db.prepare("SELECT id FROM map_devices WHERE switch_id = ?");
    found.bind(1, key);
    // An existing node is returned as it stands, even if its name or type was changed; a
    // non-integer id reads as 0.
    if (found.step()) return util::cellInt(found, 0, 0);
    store.db.execute(
        "INSERT INTO map_devices (switch_id, ip, name, device_type, vendor, status, layer) "
        "VALUES (?, '0.0.0.0', ?, 'cloud', 'Internet', 'online', 0)",
        {key, name});
    return store.db.lastInsertRowid();
  });
}

std::int64_t addManualDevice(NetMapDatabase& store, const std::string& ip, const std::string& vendor,
                             const std::string& name, const std::string& deviceType, std::int64_t parentId,
                             const std::string& parentInterface) {
  return detail::guarded(store, "", std::int64_t{-1}, [&]() -> std::int64_t {
    // Below every switch id in use and below the Internet nodes' -1 and -2; read and
    // written under one hold of the lock, so two additions never share an id.
    const auto lowest = store.db.queryOne("SELECT MIN(switch_id) FROM map_devices");
    std::int64_t switchId = -3;
    // A lowest switch id of -5 gives -6, a lowest of 12 gives -3, and an empty table (MIN is NULL)
    // keeps -3.
    if (lowest && !lowest->nulls[0]) switchId = std::min(switchId, lowest->integer(0) - 1);
    store.db.execute(
        "INSERT INTO map_devices (switch_id, ip, name, device_type, vendor, status, layer) "
        "VALUES (?, ?, ?, ?, ?, 'unknown', 6)",
        {switchId, ip, name, deviceType, vendor});
    const std::int64_t id = store.db.lastInsertRowid();
    // A non-positive row id is reported as failure before any link is written.
    if (id <= 0) return -1;
    if (parentId <= 0) return id;
    // The parent link is written without the duplicate check, with an empty source interface; if
    // this insert fails, the device row already written stays.
    store.db.execute(
        "INSERT INTO device_connections (source_device_id, target_device_id, source_interface, target_interface, "
        "connection_type, discovered_via, last_seen) VALUES (?, ?, '', ?, 'manual', 'manual', CURRENT_TIMESTAMP)",
        {id, parentId, parentInterface});
    return id;
  });
}

util::Json getPendingConnections(NetMapDatabase& store) {
  util::Json list = util::Json::array();
  // On an error the list keeps the rows read before it.
  detail::guardedVoid(store, "", [&] {
    auto rows = store.db.prepare(
        "SELECT pc.id, pc.source_device_id, pc.target_device_name, pc.target_ip, pc.source_interface, "
        "pc.target_interface, pc.connection_type, pc.discovered_via, pc.discovered_at, pc.status, pc.notes, "
        "md.ip as source_ip, md.name as source_name FROM pending_connections pc "
        "LEFT JOIN map_devices md ON pc.source_device_id = md.id WHERE pc.status = 'pending' "
        "ORDER BY pc.discovered_at DESC");
    const util::NamedCells c(rows);
    while (rows.step()) {
      util::Json row = util::Json::object();
      row["id"] = c.integer("id", 0);
      row["source_device_id"] = c.integer("source_device_id", 0);
      for (auto key : {"target_device_name", "target_ip", "source_interface", "target_interface", "connection_type",
                       "discovered_via", "discovered_at", "status", "notes", "source_ip", "source_name"}) {
        row[key] = c.text(key);
      }
      list.push_back(std::move(row));
    }
  });
  return list;
}

bool confirmPendingConnection(NetMapDatabase& store, std::int64_t pendingId) {
  return detail::guarded(store, "", false, [&] {
    auto pending = store.db.prepare(
        "SELECT source_device_id, target_device_name, source_interface, target_interface, connection_type, "
        "discovered_via FROM pending_connections WHERE id = ?");
    pending.bind(1, pendingId);
    // An unknown id returns false and changes nothing.
    if (!pending.step()) return false;
    const util::NamedCells c(pending);
    const std::int64_t sourceId = c.integer("source_device_id", 0);
    const std::string targetName = c.text("target_device_name");
    const std::string sourceInterface = c.text("source_interface");
    const std::string targetInterface = c.text("target_interface");
    const std::string connectionType = c.text("connection_type");

    // The far end is matched by name; when several devices share the name, LIMIT 1 without ORDER
    // BY picks one of them.
    auto target = store.db.prepare("SELECT id FROM map_devices WHERE name = ? LIMIT 1");
    target.bind(1, targetName);
    const std::int64_t targetId = target.step() ? util::cellInt(target, 0, -1) : -1;
    // The addConnection result is not checked: with no matching device, a refused link or an
    // error, the suggestion is still marked confirmed below.
    if (targetId > 0) {
      addConnection(store, sourceId, targetId, sourceInterface, targetInterface, connectionType, "manual_confirmed");
    }
    store.db.execute("UPDATE pending_connections SET status = 'confirmed' WHERE id = ?", {pendingId});
    return true;
  });
}

bool rejectPendingConnection(NetMapDatabase& store, std::int64_t pendingId) {
  return detail::guarded(store, "", false, [&] {
    // An UPDATE that matches no row still succeeds, so an unknown id returns true.
    store.db.execute("UPDATE pending_connections SET status = 'rejected' WHERE id = ?", {pendingId});
    return true;
  });
}

}  // namespace netmap
