// Progress rows of discovery sessions (discovery_progress), keyed by the caller's session id.
//
// A session goes from "running" (start; a second start with the same id starts it over)
// to "completed" or "failed" (progress 100). Rows are never deleted. Every operation runs
// under the store's lock and drops database errors silently: a failed write has no effect,
// a failed read answers "nothing running".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

void startDiscoveryProgress(NetMapDatabase& store, const std::string& sessionId);
// Progress is stored as given (unchecked); the status is not touched.
void updateDiscoveryProgress(NetMapDatabase& store, const std::string& sessionId, std::int64_t progress,
                             const std::string& stage, const std::string& message);
void completeDiscoveryProgress(NetMapDatabase& store, const std::string& sessionId, bool success);
// The running session with the latest started_at: {"session_id", "status", "progress",
// "stage", "message", "started_at", "updated_at"}; absent when none runs.
std::optional<util::Json> getRunningDiscovery(NetMapDatabase& store);

}  // namespace netmap
