/*
 * Runs one neighbour-discovery pass as a fixed sequence of steps and records each stage in the
 * task manager. neighbourSteps wraps a poller and the global stores into function objects.
 * runNeighbourPass calls them in order: address poll, neighbour poll, additional-data gathering,
 * then reclassification, moving the task's progress between calls. pollNeighborsWorker joins the
 * two on the process's task manager. A failure in gathering or reclassification still completes
 * the task, with an enrichment_error result; any other exception fails it.
 */
#include "netmap/discovery/neighbour_worker.hpp"

#include <stdexcept>

#include "netmap/discovered_listing.hpp"
#include "netmap/neighbors.hpp"
#include "netmap/task_manager.hpp"
#include "snmp/monitoring/ip_poll.hpp"
#include "snmp/monitoring/neighbour_poll.hpp"
#include "snmp/monitoring/poller_control.hpp"
#include "util/json.hpp"

namespace netmap::discovery {
namespace {
// Runs of '=' frame the start and end of each pass in the log, and runs of '!' frame an exception
// block, so separate passes stand apart.
const std::string kSeparator(44, '=');
const std::string kExclamations(43, '!');
}  // namespace

// runNeighbourPass calls this between task updates, including inside its outer catch block, where
// an escaping logging error would skip the final tsFailed update and leave the task unfinished.
void workerDebugLog(const std::string& message) {
  try {
    discoveryDebugLine("[WORKER] ", message);
  } catch (...) {
    // The log is a diagnostic: a line that cannot be written is dropped.
  }
}

NeighbourPassSteps processNeighbourSteps() { return neighbourSteps(snmp::monitoring::globalPoller()); }

// Each poll lambda captures the poller given here, not whatever globalPoller() returns later.
// Their null checks turn both polls into no-ops for a null poller, although runNeighbourPass
// already skips them when pollerPresent is false.
NeighbourPassSteps neighbourSteps(snmp::monitoring::SnmpPollerPtr poller) {
  NeighbourPassSteps steps;
  steps.pollerPresent = poller != nullptr;
  steps.pollIpAddresses = [poller] {
    if (poller) snmp::monitoring::pollAllIpAddresses(*poller);
  };
  steps.pollNeighbours = [poller](const std::string& taskId, const PassProgress& progress) {
    if (poller) snmp::monitoring::pollAllDevicesNeighbors(*poller, taskId, progress);
  };
  steps.gatherAdditionalData = [](const std::string& sessionId) { return runAdditionalDataGathering(sessionId); };
  // The store is looked up when the step runs, not when the steps are built. Its exception lands
  // in runNeighbourPass's inner handler, so a missing map ends the task completed with enrichment
  // skipped, not failed.
  steps.reclassify = [] {
    auto store = globalNetMapDb();
    if (!store) throw std::runtime_error("Network map not initialized");
    return reclassifyNetworkDevices(*store);
  };
  return steps;
}

void runNeighbourPass(TaskManager& tasks, const std::string& taskId, const NeighbourPassSteps& steps) {
  auto update = [&](TaskStatus status, std::int64_t progress, const std::string& message,
                    const std::string& error = "") { tasks.updateTask(taskId, status, progress, message, error); };
  workerDebugLog(kSeparator);
  workerDebugLog("pollNeighborsWorker STARTED");
  workerDebugLog("taskId: " + taskId);
  try {
    workerDebugLog("Updating task to running...");
    update(tsRunning, 10, "Starting LLDP/CDP neighbor poll...");
    workerDebugLog("Task updated");
    // Without a poller the task goes from running at 10 straight to failed at 0, and none of the
    // later steps run.
    if (!steps.pollerPresent) {
      workerDebugLog("ERROR: globalPoller is nil!");
      update(tsFailed, 0, "SNMP Poller not initialized", "Poller is nil");
    } else {
      workerDebugLog("Polling device IP addresses...");
      update(tsRunning, 15, "Discovering device IP addresses...");
      steps.pollIpAddresses();
      workerDebugLog("IP address polling complete");

      workerDebugLog("globalPoller is valid, calling pollAllDevicesNeighbors...");
      update(tsRunning, 25, "Polling LLDP/CDP neighbors...");
      // The per-device percentages come from the neighbour poll itself; after it returns, the pass
      // moves on to 75. The callback captures taskId by value.
      steps.pollNeighbours(taskId, [&tasks, taskId](std::int64_t percent, const std::string& message) {
        tasks.updateTask(taskId, tsRunning, percent, message, "");
      });
      workerDebugLog("pollAllDevicesNeighbors returned!");

      workerDebugLog("Starting additional data gathering...");
      update(tsRunning, 75, "Gathering additional data...");
      // This inner try separates enrichment from the polls. An exception from gathering,
      // reclassification or their updates still completes the task at 100, with the error text in
      // place of the counts. Only errors from the polls and the earlier updates reach the outer
      // handler.
      try {
        // The task id is also used as the gathering's session id.
        const auto counts = steps.gatherAdditionalData(taskId);
        workerDebugLog("Additional data gathering complete: MAC=" + std::to_string(counts.macCount) +
                       ", Vendor=" + std::to_string(counts.vendorCount));
        workerDebugLog("Reclassifying network devices...");
        update(tsRunning, 90, "Classifying devices...");
        const auto reclassified = steps.reclassify();
        workerDebugLog("Reclassified " + std::to_string(reclassified) + " network devices");
        update(tsCompleted, 100, "Discovery complete");
        util::Json result = util::Json::object();
        result["success"] = true;
        result["mac_enriched"] = counts.macCount;
        result["vendor_enriched"] = counts.vendorCount;
        result["network_devices_reclassified"] = reclassified;
        tasks.setTaskResult(taskId, result);
      } catch (const std::exception& e) {
        workerDebugLog(std::string("Enrichment error (non-fatal): ") + e.what());
        update(tsCompleted, 100, "LLDP/CDP complete (enrichment skipped)");
        util::Json result = util::Json::object();
        result["success"] = true;
        result["enrichment_error"] = e.what();
        tasks.setTaskResult(taskId, result);
      }
      workerDebugLog("Task marked as completed");
    }
  } catch (const std::exception& e) {
    workerDebugLog(kExclamations);
    workerDebugLog("EXCEPTION in pollNeighborsWorker!");
    workerDebugLog(std::string("Error: ") + e.what());
    workerDebugLog(kExclamations);
    update(tsFailed, 0, "Poll failed", e.what());
  }
  workerDebugLog("pollNeighborsWorker FINISHED");
  workerDebugLog(kSeparator);
}

// Without a global task manager there is nothing to report to, so no pass runs.
void pollNeighborsWorker(const std::string& taskId) {
  if (auto tasks = globalTaskManager()) runNeighbourPass(*tasks, taskId, processNeighbourSteps());
}

}  // namespace netmap::discovery
