// The MAC-vendor look-up diagnostic: asks the built-in OUI table, the OUI cache and both
// MAC-vendor web services directly and reports every step, writing nothing (no cache entry,
// no discovered device).
//
// Contract: {"success": true, "mac", "oui", "vendor", "source", "built_in_result",
// "cache_result", "macvendors_result", "maclookup_result", "debug_log"}, or {"success":
// false, "error": "Invalid MAC format", "debug": [...]} for a text of fewer than three
// groups. A service that fails, is slow or answers badly becomes a debug line and an empty
// result, never a failure. The store may be absent (no cache result). Runs the two requests
// (10 s time-out each) on the caller's thread.
#pragma once

#include <string>

#include "util/json_fwd.hpp"

namespace netmap {

struct NetMapDatabase;

util::Json diagnoseMacLookup(NetMapDatabase* store, const std::string& mac);

}  // namespace netmap
