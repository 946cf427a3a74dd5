// The seam between the SNMP route answers and the poller and trap receiver services.
#include "snmp/routes/poller_hooks.hpp"

#include "snmp/monitoring/poller_control.hpp"
#include "util/json.hpp"

namespace snmp::routes {

bool reloadPollerSettings() { return monitoring::globalPoller() != nullptr && false; }

bool reloadTrapCredentials(store::SnmpDatabase&) { return false; }

bool reloadTrapFilterList() { return false; }

bool trapReceiverExists() { return false; }

std::optional<util::Json> pollerStatus() { return std::nullopt; }

}  // namespace snmp::routes
