// What the dashboard's start-up and the trap routes do with the process's one receiver.
//
// Contract: the receiver is made on demand for trapPort() over globalSnmpDb(); start and
// stop answer with the state the receiver really reached (a port that cannot be bound is a
// failure naming the reason). The reloads do nothing while no receiver exists. Runs on the
// caller's thread; stop blocks until the receiving thread has ended (about a second at
// most). Thread-safe.
#pragma once

#include <string>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::traps {

struct TrapControlReply {
  bool success = false;
  std::string message;  // "Trap receiver started on port 162", or why not
};

// The dashboard's start-up: "[SNMP] Starting trap receiver on UDP port N..." and, when the
// receiver cannot be made or started, the non-fatal line. True when it runs.
bool initTrapReceiverAtStartup(const store::SnmpDatabasePtr& db);

TrapControlReply startTrapReceiverService();
TrapControlReply stopTrapReceiverService();
// The receiver's status, or {"running": false, "state": "not_initialized"} without one.
util::Json trapReceiverServiceStatus();
// After snmp_config.json or a device's SNMP settings were saved.
void reloadTrapCredentialsIfReceiver();
// After a trap filter was added, enabled, disabled or removed.
void reloadTrapFiltersIfReceiver();

}  // namespace snmp::traps
