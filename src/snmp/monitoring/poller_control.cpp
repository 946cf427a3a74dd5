#include "snmp/monitoring/poller_control.hpp"

namespace snmp::monitoring {

// Placeholder until the poller control lands: no poller runs yet.
SnmpPollerPtr globalPoller() { return nullptr; }

}  // namespace snmp::monitoring
