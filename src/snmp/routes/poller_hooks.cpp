// The seam between the SNMP route answers and the poller and trap receiver services.
#include "snmp/routes/poller_hooks.hpp"

#include "snmp/traps/trap_control.hpp"
#include "snmp/traps/trap_receiver.hpp"
#include "util/json.hpp"

namespace snmp::routes {

bool reloadPollerSettings() { return false; }

bool reloadTrapCredentials(store::SnmpDatabase&) {
  if (!trapReceiverExists()) return false;
  traps::reloadTrapCredentialsIfReceiver();
  return true;
}

bool reloadTrapFilterList() {
  if (!trapReceiverExists()) return false;
  traps::reloadTrapFiltersIfReceiver();
  return true;
}

bool trapReceiverExists() { return traps::globalTrapReceiver() != nullptr; }

std::optional<util::Json> pollerStatus() { return std::nullopt; }

}  // namespace snmp::routes
