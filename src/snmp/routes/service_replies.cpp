// Poller and trap receiver control for the SNMP pages.
#include "snmp/routes/service_replies.hpp"

#include <stdexcept>

#include "snmp/monitoring/poller_control.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/traps/trap_control.hpp"
#include "snmp/traps/trap_receiver.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace snmp::routes {
namespace {
using util::consoleLine;
using util::Json;

// Shared by every reply that needs the poller, and by the inventory route's 503 answer.
constexpr const char* kNoPoller = "Poller not initialized";
// The console quotes a request body this far at most.
constexpr std::size_t kBodyQuoteLimit = 200;
}  // namespace

Json pollReply(std::string_view body) {
  const auto poller = monitoring::globalPoller();
  if (!poller) return util::failureReply(kNoPoller);
  try {
    // Quotes at most the first kBodyQuoteLimit bytes; substr clamps a shorter body, and "..."
    // marks a cut.
    const std::string quoted(body.substr(0, kBodyQuoteLimit));
    consoleLine("[API] /api/snmp/poll received body: " + quoted + (body.size() > kBodyQuoteLimit ? "..." : ""));
    // device_id defaults to 0 when it holds another kind; the message below calls any id not above
    // 0 a poll of all devices.
    const std::int64_t id = util::requireInt(util::parseJson(body), "device_id", 0);
    consoleLine("[API] Parsed device_id=" + std::to_string(id));
    monitoring::triggerImmediatePoll(id);
    consoleLine("[API] Poll triggered for device_id=" + std::to_string(id));
    return util::successMessageReply(id > 0 ? "Poll triggered for device " + std::to_string(id)
                                            : std::string("Poll triggered for all devices"));
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[API] /api/snmp/poll ERROR: " + message);
    return util::failureReply(message);
  }
}

// 503 when the poller or the database is missing, 500 when listing the devices throws, else 200
// with the number queued.
StatusReply pollAllInventoryReply() {
  try {
    const auto db = store::globalSnmpDb();
    if (!monitoring::globalPoller() || !db) return {503, util::failureReply(kNoPoller)};
    std::int64_t count = 0;
    for (const auto& row : store::getAllSnmpDevices(*db)) {
      // Each row has its own try, so a row that throws is skipped and left out of the count while
      // the rest are still queued.
      try {
        const std::int64_t id = util::optInt(row, "id", 0);
        const bool enabled = util::optBool(row, "snmp_enabled", true);
        // snmp_enabled counts as on when absent; the version is lower-cased, so "none" in any case
        // is skipped, while a missing version (empty) is queued.
        const std::string version = util::toLower(util::optString(row, "snmp_version", ""));
        if (!enabled || version == "none") continue;
        monitoring::queueInventoryPoll(id);
        ++count;
      } catch (const std::exception&) {
        // one unreadable row is skipped
      }
    }
    Json out = util::successMessageReply("Inventory poll queued for " + std::to_string(count) + " devices.");
    out["queued_count"] = count;
    return {200, std::move(out)};
  } catch (const std::exception& e) {
    return {500, util::failureReply(e.what())};
  }
}

Json pollerStartReply() {
  const auto poller = monitoring::globalPoller();
  if (!poller) return util::failureReply(kNoPoller);
  try {
    // Errors from starting are caught and returned with their what() text; stopping below has no
    // such catch.
    monitoring::startPoller(*poller);
    return util::successMessageReply("Poller started");
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

Json pollerStopReply() {
  const auto poller = monitoring::globalPoller();
  if (!poller) return util::failureReply(kNoPoller);
  monitoring::stopPoller(*poller);
  return util::successMessageReply("Poller stopped");
}

// Answers success true even without a poller, reporting the state not_initialized.
Json pollerStatusReply() {
  Json out = Json::object();
  out["success"] = true;
  const auto poller = monitoring::globalPoller();
  if (!poller) {
    out["data"] = Json{{"state", "not_initialized"}};
  } else {
    out["data"] = monitoring::getPollerStatus(*poller);
  }
  return out;
}

// Always success true; the service supplies the status object.
Json trapReceiverStatusReply() {
  Json out = Json::object();
  out["success"] = true;
  out["data"] = traps::trapReceiverServiceStatus();
  return out;
}

// No existence check here, unlike stop: the service start call decides, and its message is passed
// through either way.
Json trapReceiverStartReply() {
  const auto r = traps::startTrapReceiverService();
  return r.success ? util::successMessageReply(r.message) : util::failureReply(r.message);
}

Json trapReceiverStopReply() {
  if (!traps::globalTrapReceiver()) return util::failureReply("Trap receiver not initialized");
  const auto r = traps::stopTrapReceiverService();
  return r.success ? util::successMessageReply(r.message) : util::failureReply(r.message);
}

}  // namespace snmp::routes
