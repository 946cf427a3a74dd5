/*
 * Maintains the discovery_progress table of browser-kept sessions. A session's row is written when
 * it starts, changed by updates and closed as completed or failed at 100. Each statement runs
 * through the store's guard helpers, and getRunningDiscovery reads the newest running row back as
 * JSON.
 */
#include "netmap/discovery_progress.hpp"

#include "netmap/store_guard.hpp"
#include "util/json.hpp"

namespace netmap {

void startDiscoveryProgress(NetMapDatabase& store, const std::string& sessionId) {
  detail::guardedVoid(store, "", [&] {
    // If session_id is a unique key, INSERT OR REPLACE lets a restarted session overwrite its old
    // row; completed_at is not listed, so it takes its default again.
    store.db.execute(
        "INSERT OR REPLACE INTO discovery_progress (session_id, status, progress, stage, message, started_at, "
        "updated_at) VALUES (?, 'running', 0, 'Initializing', 'Starting network discovery...', CURRENT_TIMESTAMP, "
        "CURRENT_TIMESTAMP)",
        {sessionId});
  });
}

void updateDiscoveryProgress(NetMapDatabase& store, const std::string& sessionId, std::int64_t progress,
                             const std::string& stage, const std::string& message) {
  detail::guardedVoid(store, "", [&] {
    // An unknown session id matches no row, so nothing changes.
    store.db.execute(
        "UPDATE discovery_progress SET progress = ?, stage = ?, message = ?, updated_at = CURRENT_TIMESTAMP "
        "WHERE session_id = ?",
        {progress, stage, message, sessionId});
  });
}

void completeDiscoveryProgress(NetMapDatabase& store, const std::string& sessionId, bool success) {
  detail::guardedVoid(store, "", [&] {
    // Progress is forced to 100 on failure too, so only status tells success from failure.
    store.db.execute(
        "UPDATE discovery_progress SET status = ?, progress = 100, completed_at = CURRENT_TIMESTAMP, "
        "updated_at = CURRENT_TIMESTAMP WHERE session_id = ?",
        {std::string(success ? "completed" : "failed"), sessionId});
  });
}

std::optional<util::Json> getRunningDiscovery(NetMapDatabase& store) {
  return detail::guarded(store, "", std::optional<util::Json>(), [&]() -> std::optional<util::Json> {
    auto row = store.db.prepare(
        "SELECT session_id, status, progress, stage, message, started_at, updated_at FROM discovery_progress "
        "WHERE status = 'running' ORDER BY started_at DESC LIMIT 1");
    if (!row.step()) return std::nullopt;
    const util::NamedCells c(row);
    util::Json running = util::Json::object();
    running["session_id"] = c.text("session_id");
    running["status"] = c.text("status");
    running["progress"] = c.integer("progress", 0);
    // These four columns are read as text.
    for (const char* key : {"stage", "message", "started_at", "updated_at"}) running[key] = c.text(key);
    return running;
  });
}

}  // namespace netmap
