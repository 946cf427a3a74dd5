// The answers of the SNMP alert and trap routes: active alerts, alert history and the
// alert rules document; the trap history and the trap filters with their hit counts.
//
// Contract: each function first checks that the SNMP store is open and answers
// {"success": false, "error": "SNMP database not initialized"} when it is not. Functions
// named *Reply catch their own errors and answer them as failures; functions named
// *Answer let a database error reach the caller (the route table answers it with its
// error page). A filter change reloads the running trap receiver's filter list at once.
// Thread-safe (the store's operations take its lock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"

namespace snmp::routes {

// Listing sizes a request may ask for; larger requests get this many.
inline constexpr std::int64_t kMaxTrapHistoryRows = 10000;
inline constexpr std::int64_t kMaxAlertPageRows = 1000;

util::Json trapHistoryAnswer(std::int64_t limit);  // GET /api/snmp/traps/history
util::Json clearTrapHistoryAnswer();               // POST /api/snmp/traps/clear
util::Json trapFiltersAnswer();                    // GET /api/snmp/traps/filters
util::Json addTrapFilterReply(std::string_view body);
util::Json setTrapFilterEnabledReply(std::int64_t id, std::string_view body);
util::Json removeTrapFilterReply(std::int64_t id);
util::Json testTrapFilterReply(std::string_view body);

util::Json activeAlertsAnswer();                        // GET /api/snmp/alerts
util::Json deviceAlertsAnswer(std::int64_t deviceId);   // GET /api/snmp/alerts/device/@deviceId
util::Json alertConfigAnswer();                         // GET /api/snmp/alerts/config
util::Json saveAlertConfigReply(std::string_view body); // POST /api/snmp/alerts/config
util::Json alertHistoryAnswer(std::int64_t page, std::int64_t limit);
util::Json clearAlertHistoryAnswer();
// The acknowledgement records the signed-in user's name.
util::Json acknowledgeAlertReply(std::int64_t historyId, const std::string& userName);
util::Json acknowledgeAllAlertsAnswer(const std::string& userName);

}  // namespace snmp::routes
