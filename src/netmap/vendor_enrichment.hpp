// The additional-data pass (MACs from ARP tables, MACs from host names, vendors from MACs,
// in that order) and the vendor-enrichment thread that runs it once an hour.
//
// Contract: a pass runs on its caller's thread and reports progress (75, 80, 85, 95, stage
// "Gathering additional data") through an optional callback; runAdditionalDataGathering
// sends it into the discovery_progress row of a session id (none for an empty id). Passes
// are not serialised: concurrent passes can only repeat work. An error that a step lets
// pass (a database error of the SNMP store) ends the pass and reaches the caller.
//
// The thread: a first cycle 30 s after it starts, then one cycle an hour after the end of
// the previous one. A cycle purges "Unknown" cache rows older than 24 hours, resets the
// "Unknown" vendors of devices with a MAC and runs a pass. Its clock, waits and stores are
// options, so tests run cycles without waiting; every wait ends at once on a stop request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "netmap/netmap_database.hpp"

namespace snmp::store {
struct SnmpDatabase;
}

namespace netmap {

struct EnrichmentCounts {
  std::int64_t macCount = 0;
  std::int64_t vendorCount = 0;
};

using EnrichmentProgress = std::function<void(const std::string& stage, std::int64_t progress,
                                              const std::string& message)>;

EnrichmentCounts gatherAdditionalData(NetMapDatabase& store, snmp::store::SnmpDatabase* snmpStore,
                                      const EnrichmentProgress& progress = {});
// On the process's stores; (0, 0) without a network-map store.
EnrichmentCounts runAdditionalDataGathering(const std::string& sessionId);

struct VendorEnrichmentOptions {
  // The stores as the cycle finds them (either may be empty).
  std::function<NetMapDatabasePtr()> netMapStore;
  std::function<EnrichmentCounts()> runPass;  // the pass of a cycle (empty session id)
  // Waits up to the duration; false when a stop was requested (the thread then ends).
  std::function<bool(std::chrono::milliseconds, std::stop_token)> wait;
  std::chrono::milliseconds startDelay{30000};
  std::chrono::milliseconds cycleWait{3600000};
  std::chrono::milliseconds waitStep{60000};
  std::chrono::milliseconds errorPause{300000};
};

// The process's stores and pass, and waits on a condition variable that a stop wakes.
VendorEnrichmentOptions defaultVendorEnrichmentOptions();

// One cycle's work (purge, reset, pass) on the given store; never throws.
void runVendorEnrichmentCycle(const VendorEnrichmentOptions& options);
// The thread body: runs cycles until a stop is requested.
void runVendorEnrichment(std::stop_token stop, const VendorEnrichmentOptions& options);

// The dashboard's task body: cycles with the default options until a stop is requested.
void vendorEnrichmentThread(std::stop_token stop);

}  // namespace netmap
