// The on-demand neighbour discovery: the SNMP address poll and neighbour poll of every
// monitored device, then the additional-data pass (MACs and vendors) and the reclassification
// of discovered devices, reported through one task and through "[WORKER]" lines of
// discovery_debug.log.
//
// Contract: a pass moves its task to running (10, 15, 25, the neighbour poll's per-device
// values, 75, 90) and ends it completed at 100 (with {"success", "mac_enriched",
// "vendor_enriched", "network_devices_reclassified"}, or {"success", "enrichment_error"} when
// the enrichment failed), or failed at 0 ("SNMP Poller not initialized" without a poller,
// "Poll failed" when a poll raised). No error leaves it. The worker takes no lock; the calls it
// makes take their own. The steps are given as functions so that a pass can be run without
// SNMP; processNeighbourSteps() binds them to the process's poller and stores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "netmap/vendor_enrichment.hpp"
#include "snmp/monitoring/poller_config.hpp"

namespace netmap {
class TaskManager;
}

namespace netmap::discovery {

using PassProgress = std::function<void(std::int64_t, const std::string&)>;

struct NeighbourPassSteps {
  bool pollerPresent = false;
  std::function<void()> pollIpAddresses;
  std::function<void(const std::string& taskId, const PassProgress&)> pollNeighbours;
  std::function<EnrichmentCounts(const std::string& sessionId)> gatherAdditionalData;
  std::function<std::int64_t()> reclassify;
};

// Bound to this poller (absent: the "Poller is nil" path), the process's stores and the pass.
NeighbourPassSteps neighbourSteps(snmp::monitoring::SnmpPollerPtr poller);
// The same with globalPoller() as it is now.
NeighbourPassSteps processNeighbourSteps();

// A "[WORKER]" line of discovery_debug.log; never fails.
void workerDebugLog(const std::string& message);

void runNeighbourPass(TaskManager& tasks, const std::string& taskId, const NeighbourPassSteps& steps);
// On the process's task manager (nothing happens without one).
void pollNeighborsWorker(const std::string& taskId);

}  // namespace netmap::discovery
