// What the SNMP route answers need of the running poller and trap receiver, in one place:
// each call tests that the service exists first and reports whether it acted.
//
// Contract: nothing throws; secrets in the poller's status are masked. Thread-safe as the
// services' own operations.
#pragma once

#include <optional>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::routes {

// Re-reads snmp_config.json into the poller; false when there is no poller.
bool reloadPollerSettings();
// Reloads the trap receiver's v3 credentials from the settings and the store; false when
// there is no receiver.
bool reloadTrapCredentials(store::SnmpDatabase& store);
// Reloads the trap receiver's filter list at once; false when there is no receiver.
bool reloadTrapFilterList();
bool trapReceiverExists();
// The poller's status object with its community masked; none when there is no poller.
std::optional<util::Json> pollerStatus();

}  // namespace snmp::routes
