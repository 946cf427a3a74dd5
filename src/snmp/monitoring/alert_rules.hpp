// The threshold alert rules: CPU, memory, offline, reboot, interface down and slow response,
// evaluated in that order over the freshly polled state of one device, each recorded at most
// once per cool-down per device and alert name.
//
// Contract: the rule document is read from the store at every call (none: nothing happens).
// A rule runs when its key holds an object whose `enabled` is true. A rule object without
// `enabled`, an enabled CPU, memory or slow-response rule without `threshold`, a document that
// is not an object or a rule that is not an object throws AlertRuleError: the rules before it
// have acted. Records go through the store's hasRecentAlert/createAlert; no mail, no console
// lines of its own. Thread-safe (two evaluations of one device at once may both record).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "snmp/monitoring/poller_config.hpp"
#include "snmp/store/poll_results.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

struct AlertRuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void checkAlerts(store::SnmpDatabase& db, const util::Json& row, const std::string& currentUptime,
                 const std::vector<store::InterfaceStatus>& previousStatuses);
void checkAlerts(SnmpPoller& poller, const util::Json& row, const std::string& currentUptime,
                 const std::vector<store::InterfaceStatus>& previousStatuses);

// True when a lower-cased interface description is excluded by the comma-separated patterns.
bool isInterfaceExcluded(const std::string& description, const std::string& patterns);

}  // namespace snmp::monitoring
