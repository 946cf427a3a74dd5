// Trap receiver control for the SNMP pages.
#include "snmp/routes/service_replies.hpp"

#include "snmp/traps/trap_control.hpp"
#include "snmp/traps/trap_receiver.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"

namespace snmp::routes {
using util::Json;

Json trapReceiverStatusReply() {
  Json out = Json::object();
  out["success"] = true;
  out["data"] = traps::trapReceiverServiceStatus();
  return out;
}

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
