// The inventory of one monitored device (model, serial number, revisions, operating-system
// version, base MAC) read over SNMP and written to the SNMP store's inventory row.
//
// Contract: pollInventory polls one device and stands alone; it catches no error, so an error
// raised by a query or the store reaches the caller (the poll cycle's task, the inventory queue
// or the automatic pass, each of which drops it). Runs on any thread.
#pragma once

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

// True when, after all fallbacks, the model, the serial number or the base MAC is known.
bool pollInventory(SnmpPoller& poller, const util::Json& device);

}  // namespace snmp::monitoring
