// The answers of the routes that drive the trap receiver: start, stop and status.
//
// Contract: nothing throws; every failure is answered {"success": false, "error": ...}.
// Stopping the receiver waits for its thread (about a second). Thread-safe.
#pragma once


#include "util/json_fwd.hpp"

namespace snmp::routes {

util::Json trapReceiverStatusReply();
util::Json trapReceiverStartReply();
util::Json trapReceiverStopReply();

}  // namespace snmp::routes
