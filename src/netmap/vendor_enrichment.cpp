// The thread's waits are condition-variable waits on a stop token, cut into steps of at most
// a minute as the hour's wait always was; a stop request wakes the wait at once.
#include "netmap/vendor_enrichment.hpp"

#include "netmap/discovery_progress.hpp"
#include "netmap/enrichment_lists.hpp"
#include "netmap/mac_enrichment.hpp"
#include "netmap/vendor_lookup.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/console.hpp"
#include "util/stop_wait.hpp"

namespace netmap {
namespace {
using util::consoleLine;

// The stage name sent with every progress report of gatherAdditionalData.
constexpr const char* kStage = "Gathering additional data";

std::string counts(const EnrichmentCounts& c) {
  return "MAC=" + std::to_string(c.macCount) + ", Vendor=" + std::to_string(c.vendorCount);
}

// Waits `total` in steps of at most `step`; false when a stop was requested.
bool waitInSteps(const VendorEnrichmentOptions& options, std::stop_token stop, std::chrono::milliseconds total) {
  // Each step waits the smaller of the time left and waitStep: 150 s with 60 s steps waits 60, 60,
  // then 30. A total of zero returns the stop state at once.
  for (auto left = total; left.count() > 0; left -= options.waitStep) {
    if (stop.stop_requested()) return false;
    // A false result from options.wait counts as a stop and ends the whole wait.
    if (!options.wait(std::min(left, options.waitStep), stop)) return false;
  }
  return !stop.stop_requested();
}
}  // namespace

EnrichmentCounts gatherAdditionalData(NetMapDatabase& store, snmp::store::SnmpDatabase* snmpStore,
                                      const EnrichmentProgress& progress) {
  // The progress callback may be empty, and reports are then skipped; the percents are fixed steps
  // from 75 to 95.
  const auto report = [&](std::int64_t percent, const char* message) {
    if (progress) progress(kStage, percent, message);
  };
  const auto tallyText = [](const EnrichmentTally& t) {
    return std::to_string(t.updated) + "/" + std::to_string(t.candidates) + " devices";
  };
  report(75, "Querying ARP tables for MAC addresses...");
  const auto arp = enrichMacFromArp(store, snmpStore);
  consoleLine("[Enrichment] ARP enrichment: " + tallyText(arp));
  report(80, "Extracting MACs from hostnames...");
  const auto names = enrichMacFromHostnames(store);
  consoleLine("[Enrichment] Hostname extraction: " + tallyText(names));
  report(85, "Looking up device vendors...");
  // The vendor pass runs after both MAC passes, so devices that have just gained a MAC are in
  // place when it runs.
  const auto vendors = enrichVendors(store);
  consoleLine("[Enrichment] Vendor enrichment: " + tallyText(vendors));
  report(95, "Additional data gathering complete");
  // The MAC count adds both MAC passes: 3 from ARP and 2 from hostnames, with 4 vendors found,
  // prints MAC=5, Vendor=4.
  const EnrichmentCounts result{arp.updated + names.updated, vendors.updated};
  consoleLine("[Enrichment] Complete: " + counts(result));
  return result;
}

EnrichmentCounts runAdditionalDataGathering(const std::string& sessionId) {
  const auto store = globalNetMapDb();
  // With no netmap store open, nothing runs and both counts are 0.
  if (!store) return {};
  consoleLine("[NetMap] Starting additional data gathering...");
  const auto snmpStore = snmp::store::globalSnmpDb();
  // The callback copies the session id and looks up the global store at each report, so nothing is
  // written when the id is empty or no store is open.
  const EnrichmentProgress discoveryProgressCallback = [sessionId](const std::string& stage, std::int64_t progress,
                                                                   const std::string& message) {
    if (sessionId.empty()) return;
    if (const auto netmap = globalNetMapDb()) updateDiscoveryProgress(*netmap, sessionId, progress, stage, message);
  };
  const auto result = gatherAdditionalData(*store, snmpStore.get(), discoveryProgressCallback);
  consoleLine("[NetMap] Additional data gathering complete: " + counts(result));
  return result;
}

VendorEnrichmentOptions defaultVendorEnrichmentOptions() {
  VendorEnrichmentOptions options;
  options.netMapStore = globalNetMapDb;
  // The periodic pass uses an empty session, so it never writes discovery progress.
  options.runPass = [] { return runAdditionalDataGathering(""); };
  options.wait = [](std::chrono::milliseconds duration, std::stop_token stop) {
    return util::waitUnlessStopped(stop, duration);
  };
  return options;
}

void runVendorEnrichmentCycle(const VendorEnrichmentOptions& options) {
  consoleLine("[Vendor Enrichment] Starting periodic enrichment cycle...");
  const auto store = options.netMapStore();
  if (!store) {
    consoleLine("[Vendor Enrichment] NetMap DB not initialized, skipping...");
    return;
  }
  try {
    std::lock_guard hold(store->lock);
    // Cached "Unknown" answers older than 24 hours are removed so those OUIs can be looked up
    // again; newer ones stay.
    store->db.execute("DELETE FROM oui_cache WHERE vendor = 'Unknown' AND created_at < datetime('now', '-24 hours')");
    consoleLine("[Vendor Enrichment] Cleared old 'Unknown' cache entries");
  } catch (const std::exception&) {
    // The cycle goes on: the old rows only keep their OUIs from being asked online.
  }
  // The reset runs before the pass, so devices it resets are candidates again in this same cycle.
  if (const std::int64_t reset = resetUnknownVendors(*store); reset > 0)
    consoleLine("[Vendor Enrichment] Reset " + std::to_string(reset) + " devices for re-enrichment");
  try {
    // A failing pass is logged here and the cycle returns normally, so the thread then waits the
    // full cycleWait. Only errors outside this try, such as from resetUnknownVendors, reach the
    // loop's errorPause.
    const auto result = options.runPass();
    consoleLine("[Vendor Enrichment] Enrichment complete: " + counts(result));
  } catch (const std::exception& e) {
    consoleLine(std::string("[Vendor Enrichment] Error during enrichment: ") + e.what());
  }
}

void runVendorEnrichment(std::stop_token stop, const VendorEnrichmentOptions& options) {
  consoleLine("[Vendor Enrichment] Background thread started");
  // The start delay is one unstepped wait; a stop during it skips every cycle, but the stopped
  // line is still printed.
  if (options.wait(options.startDelay, stop)) {
    while (!stop.stop_requested()) {
      std::chrono::milliseconds pause = options.cycleWait;
      try {
        runVendorEnrichmentCycle(options);
      } catch (const std::exception& e) {
        consoleLine(std::string("[Vendor Enrichment] Error in loop: ") + e.what());
        // After an error that escapes the cycle, the next cycle comes after errorPause instead of
        // cycleWait.
        pause = options.errorPause;
      }
      if (!waitInSteps(options, stop, pause)) break;
    }
  }
  consoleLine("[Vendor Enrichment] Background thread stopped");
}

// The thread entry point, run with the default options: the global store, the full gathering pass
// and stop-aware waits.
void vendorEnrichmentThread(std::stop_token stop) { runVendorEnrichment(stop, defaultVendorEnrichmentOptions()); }

}  // namespace netmap
