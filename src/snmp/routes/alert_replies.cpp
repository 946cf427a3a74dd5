// Alert and trap listings and the edits of the alert rules and trap filters.
#include "snmp/routes/alert_replies.hpp"

#include <algorithm>
#include <stdexcept>

#include "snmp/routes/poller_hooks.hpp"
#include "snmp/store/alerts.hpp"
#include "snmp/store/trap_filters.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"

namespace snmp::routes {
namespace {
using util::consoleLine;
using util::Json;

// Every handler except testTrapFilterReply checks the store first and answers with this message
// when store::globalSnmpDb() yields nothing, before reading the request.
const char* kNoStore = "SNMP database not initialized";

// Turns any std::exception thrown while building a reply, such as one from parseJson, into a
// failure reply carrying util::parseErrorMessage's text, so it never reaches the caller.
template <typename F>
Json catching(F&& build) {
  try {
    return build();
  } catch (const std::exception& e) {
    return util::failureReply(util::parseErrorMessage(e));
  }
}

// The trap filter list is reloaded only after a successful store write, so a failed edit leaves
// the list loaded by reloadTrapFilterList untouched.
Json filterResult(const store::TrapFilterOpResult& r) {
  if (!r.success) return util::failureReply(r.message);
  reloadTrapFilterList();
  return util::successMessageReply(r.message);
}
}  // namespace

Json trapHistoryAnswer(std::int64_t limit) {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  // Out-of-range limits are pulled into range rather than rejected: 0 or -5 becomes 1, and
  // anything above kMaxTrapHistoryRows becomes that maximum.
  limit = std::clamp<std::int64_t>(limit, 1, kMaxTrapHistoryRows);
  return util::successDataReply(util::jsonArray(store::getTrapHistory(*db, limit)));
}

Json clearTrapHistoryAnswer() {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  return store::clearTrapHistory(*db) ? util::successMessageReply("Trap history cleared")
                                      : util::failureReply("Failed to clear trap history");
}

Json trapFiltersAnswer() {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  Json out = util::successReplyWith("filters", util::jsonArray(store::getTrapFiltersJson(*db)));
  out["stats"] = store::getTrapFilterStats(*db);
  return out;
}

Json addTrapFilterReply(std::string_view body) {
  return catching([&] {
    const auto db = store::globalSnmpDb();
    if (!db) return util::failureReply(kNoStore);
    const Json request = util::parseJson(body);
    const std::string text = util::requireString(request, "filter_string", "");
    const std::string description = util::requireString(request, "description", "");
    const std::string matchType = util::requireString(request, "match_type", "contains");
    const bool caseSensitive = util::requireBool(request, "case_sensitive", false);
    // An empty filter string is refused before the store is written to.
    if (text.empty()) return util::failureReply("Filter string cannot be empty");
    const auto r = store::addTrapFilter(*db, text, description, matchType, caseSensitive);
    if (!r.success) return util::failureReply(r.message);
    // The reload happens before the reply is built, so the new filter is in force when the caller
    // sees success. The store's new id goes back in "id".
    reloadTrapFilterList();
    Json out = util::successMessageReply(r.message);
    out["id"] = r.id;
    return out;
  });
}

Json setTrapFilterEnabledReply(std::int64_t id, std::string_view body) {
  return catching([&] {
    const auto db = store::globalSnmpDb();
    if (!db) return util::failureReply(kNoStore);
    // The parsed body's "enabled" value goes straight to the store, and a store failure comes back
    // through filterResult with the store's message.
    const bool enabled = util::requireBool(util::parseJson(body), "enabled", false);
    return filterResult(store::setTrapFilterEnabled(*db, id, enabled));
  });
}

Json removeTrapFilterReply(std::int64_t id) {
  return catching([&] {
    const auto db = store::globalSnmpDb();
    if (!db) return util::failureReply(kNoStore);
    return filterResult(store::removeTrapFilter(*db, id));
  });
}

// Unlike the other handlers, the body is parsed and the content checked before the store is looked
// up, so a bad body is reported even without a store. Its own try block also logs the error to the
// console.
Json testTrapFilterReply(std::string_view body) {
  try {
    const std::string content = util::requireString(util::parseJson(body), "content", "");
    if (content.empty()) return util::failureReply("Test content cannot be empty");
    const auto db = store::globalSnmpDb();
    if (!db) return util::failureReply(kNoStore);
    Json matched = Json::array();
    for (const auto& f : store::getTrapFilters(*db, true)) {
      // Filters with empty text are skipped, so they never count as a match.
      if (f.filterString.empty()) continue;
      if (!store::filterMatches(content, f.filterString, f.matchType, f.caseSensitive)) continue;
      Json m = Json::object();
      m["id"] = f.id;
      m["filter_string"] = f.filterString;
      m["match_type"] = f.matchType;
      matched.push_back(std::move(m));
    }
    // The content would be dropped if at least one returned filter matches it. Every matching
    // filter is listed, not only the first.
    const bool wouldDrop = !matched.empty();
    // Only the first 51 characters of the content go to the console line; the full text is echoed
    // back in test_content.
    consoleLine("[Trap Filter Test] Content: '" + content.substr(0, 51) + "...' Would drop: " +
                (wouldDrop ? "true" : "false"));
    Json out = Json::object();
    out["success"] = true;
    out["would_drop"] = wouldDrop;
    out["matched_filters"] = std::move(matched);
    out["test_content"] = content;
    return out;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to test trap filter: " + message);
    return util::failureReply(message);
  }
}

Json activeAlertsAnswer() {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  auto alerts = store::getActiveAlerts(*db);
  consoleLine("[API] getActiveAlerts: returning " + std::to_string(alerts.size()) + " alerts");
  return util::successDataReply(util::jsonArray(std::move(alerts)));
}

Json deviceAlertsAnswer(std::int64_t deviceId) {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  return util::successReplyWith("alerts", util::jsonArray(store::getDeviceAlerts(*db, deviceId)));
}

Json alertConfigAnswer() {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  auto config = store::getAlertConfig(*db);
  // A missing configuration is still a success, with "config" set to null.
  return util::successReplyWith("config", config ? std::move(*config) : Json(nullptr));
}

Json saveAlertConfigReply(std::string_view body) {
  return catching([&] {
    const auto db = store::globalSnmpDb();
    if (!db) return util::failureReply(kNoStore);
    // The whole parsed body is handed to the store, and a parse error becomes a failure reply
    // through catching.
    return store::saveAlertConfig(*db, util::parseJson(body)) ? util::successMessageReply("Configuration saved")
                                                              : util::failureReply("Failed to save configuration");
  });
}

Json alertHistoryAnswer(std::int64_t page, std::int64_t limit) {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  // Only limit is clamped, to the range 1 to kMaxAlertPageRows, and this happens before the log
  // line, so the log shows the clamped value. page is passed on as given.
  limit = std::clamp<std::int64_t>(limit, 1, kMaxAlertPageRows);
  consoleLine("[API] getAlertHistory request: page=" + std::to_string(page) + " limit=" + std::to_string(limit));
  auto history = store::getAlertHistory(*db, page, limit);
  // The severity and alert-type choices are read apart from the page and returned under
  // filterOptions.
  const auto options = store::getAlertFilterOptions(*db);
  consoleLine("[API] getAlertHistory response: total=" + std::to_string(history.total) +
              " alerts.len=" + std::to_string(history.alerts.size()) + " stats=" + util::dumpJson(history.stats));
  Json out = util::successReplyWith("alerts", util::jsonArray(std::move(history.alerts)));
  out["total"] = history.total;
  out["stats"] = std::move(history.stats);
  Json filterOptions = Json::object();
  filterOptions["severities"] = options.severities;
  filterOptions["alertTypes"] = options.alertTypes;
  out["filterOptions"] = std::move(filterOptions);
  return out;
}

Json clearAlertHistoryAnswer() {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  return store::clearAlertHistory(*db) ? util::successMessageReply("History cleared")
                                       : util::failureReply("Failed to clear history");
}

Json acknowledgeAlertReply(std::int64_t historyId, const std::string& userName) {
  return catching([&] {
    const auto db = store::globalSnmpDb();
    if (!db) return util::failureReply(kNoStore);
    // Done and NotFound each get their own message. Failed, and any value not listed, fall through
    // to the generic failure reply.
    switch (store::acknowledgeAlert(*db, historyId, userName)) {
      case store::WriteResult::Done: return util::successMessageReply("Alert acknowledged");
      case store::WriteResult::NotFound: return util::failureReply("Alert not found");
      case store::WriteResult::Failed: break;
    }
    return util::failureReply("Failed to acknowledge alert");
  });
}

Json acknowledgeAllAlertsAnswer(const std::string& userName) {
  const auto db = store::globalSnmpDb();
  if (!db) return util::failureReply(kNoStore);
  // The reply is a success whatever the count, so with nothing to acknowledge it gives count 0 and
  // "0 alerts acknowledged".
  const std::int64_t n = store::acknowledgeAllAlerts(*db, userName);
  Json out = Json::object();
  out["success"] = true;
  out["count"] = n;
  out["message"] = std::to_string(n) + " alerts acknowledged";
  return out;
}

}  // namespace snmp::routes
