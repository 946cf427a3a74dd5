// The seam between the SNMP route answers and the poller and trap receiver services.
#include "snmp/routes/poller_hooks.hpp"

#include "snmp/monitoring/poller_control.hpp"
#include "snmp/traps/trap_control.hpp"
#include "snmp/traps/trap_receiver.hpp"
#include "util/json.hpp"

namespace snmp::routes {

// False without a global poller; once one exists the reload always reports true.
bool reloadPollerSettings() {
  const auto poller = monitoring::globalPoller();
  if (!poller) return false;
  monitoring::reloadPollerConfig(*poller);
  return true;
}

bool reloadTrapCredentials(store::SnmpDatabase&) {
  // Tests for the receiver first, so the reload runs only when one exists.
  if (!trapReceiverExists()) return false;
  traps::reloadTrapCredentialsIfReceiver();
  return true;
}

bool reloadTrapFilterList() {
  if (!trapReceiverExists()) return false;
  traps::reloadTrapFiltersIfReceiver();
  return true;
}

// Existence means the global receiver pointer is non-null.
bool trapReceiverExists() { return traps::globalTrapReceiver() != nullptr; }

// Empty when no poller exists; otherwise the poller's own status object.
std::optional<util::Json> pollerStatus() {
  const auto poller = monitoring::globalPoller();
  if (!poller) return std::nullopt;
  return monitoring::getPollerStatus(*poller);
}

}  // namespace snmp::routes
