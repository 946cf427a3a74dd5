// The process's one poller and its control: start, stop, pause, reload and status.
//
// Contract: globalPoller hands out the current poller (empty while SNMP monitoring has not
// started) as a shared pointer taken under a lock, so a reader keeps it alive while a restart
// replaces it.
#pragma once

#include "snmp/monitoring/poller_config.hpp"

namespace snmp::monitoring {

SnmpPollerPtr globalPoller();

}  // namespace snmp::monitoring
