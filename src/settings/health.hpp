// The server's health and statistics answers: the server log's counters (uptime, requests,
// errors, log file) plus what a monitor or an administrator wants beside them.
//
// Neither reply throws: a failure is written to the server log (context "health" or
// "server-stats", which also counts it as an error) and answered with success false.
// Thread-safe.
#pragma once

#include "util/json_fwd.hpp"

namespace settings {

// GET /api/health: {"success":true,"data":{...stats, "status":"healthy", "timestamp", "pid",
// "database":"connected"|"disconnected", "snmp_module":"initialized"|"not initialized"}}.
// `snmpStoreOpen` says whether the SNMP store exists.
util::Json healthReply(bool snmpStoreOpen);
// GET /api/server-stats: {"success":true,"data":{...stats, "pid", "working_dir"}}.
util::Json serverStatsReply();

}  // namespace settings
