// The answers of the routes that drive the poller and the trap receiver: immediate polls,
// the inventory poll of every device, start, stop and status of both services.
//
// Contract: nothing throws; every failure is answered {"success": false, "error": ...}
// (pollAllInventoryReply also gives the status the route answers with). Queueing only puts
// ids in the poller's queues; the poller thread does the work. Stopping the receiver waits
// for its thread (about a second). Thread-safe.
#pragma once

#include <string_view>

#include "util/json_fwd.hpp"

namespace snmp::routes {

util::Json pollReply(std::string_view body);  // POST /api/snmp/poll

struct StatusReply {
  int status = 200;
  util::Json body;
};
StatusReply pollAllInventoryReply();  // POST /api/snmp/poll-all-inventory (200, 503 or 500)

util::Json pollerStartReply();
util::Json pollerStopReply();
util::Json pollerStatusReply();

util::Json trapReceiverStatusReply();
util::Json trapReceiverStartReply();
util::Json trapReceiverStopReply();

}  // namespace snmp::routes
