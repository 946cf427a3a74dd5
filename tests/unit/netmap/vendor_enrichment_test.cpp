/*
 * Drives runVendorEnrichment, a loop whose store getter, pass and waits are injected through
 * VendorEnrichmentOptions, so a test records every wait and stops the loop after a set number.
 * Each cycle takes the NetMap store and, when there is one, purges old Unknown OUI cache rows,
 * resets devices for enrichment and runs a pass. Errors are logged, and the cycle moves on to the
 * hour's wait or to a five-minute pause. The file also checks gatherAdditionalData's stages and
 * counts on the fixture store. It checks the spacing lookupVendorOnline keeps between online
 * look-ups, using an injected clock and sleep and an unreachable local address.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "netmap/vendor_enrichment.hpp"
#include "netmap/vendor_lookup.hpp"
#include "netmap_fixture.hpp"

using namespace netmap;
using namespace std::chrono_literals;
using netmap_test::NetMapTest;

namespace {
// A thread run whose waits are recorded; `stopAfter` waits end it by a stop request.
struct ThreadRun {
  // Every wait the loop asked for, in order; its size is the number of waits taken.
  std::vector<std::chrono::milliseconds> waits;
  std::stop_source stop;
  // The wait numbered stopAfter requests a stop and returns false, as a real wait cut short by a
  // stop would.
  int stopAfter = 0;
  VendorEnrichmentOptions options;

  ThreadRun() {
    // Replaces the real wait: it records the length, never sleeps, and returns whether the loop
    // may go on. The token is ignored because stop is the very source the loop watches.
    options.wait = [this](std::chrono::milliseconds d, std::stop_token) {
      waits.push_back(d);
      if (static_cast<int>(waits.size()) >= stopAfter) stop.request_stop();
      return !stop.stop_requested();
    };
  }
  // Runs the loop on the calling thread until a wait returns false.
  void run() { runVendorEnrichment(stop.get_token(), options); }
};
}  // namespace

TEST(VendorEnrichmentThread, WithoutAStoreEachCycleSkipsAndWaitsTheHourInMinuteSteps) {
  test_support::ConsoleCapture console;
  ThreadRun t;
  int passes = 0;
  t.options.netMapStore = [] { return NetMapDatabasePtr(); };
  t.options.runPass = [&] { return ++passes, EnrichmentCounts{}; };
  // A 30 s start delay, then each hour spent as 60 one-minute waits. Stopping in wait 62 ends the
  // run one minute into the second hour, after the second cycle's skip message.
  t.stopAfter = 1 + 60 + 1;  // the start delay, one hour, one step of the next
  t.run();
  ASSERT_EQ(t.waits.size(), 62u);
  EXPECT_EQ(t.waits[0], 30000ms);
  for (std::size_t i = 1; i < t.waits.size(); ++i) EXPECT_EQ(t.waits[i], 60000ms);
  // Without a store, the pass is never run.
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{"[Vendor Enrichment] Background thread started",
                                      "[Vendor Enrichment] Starting periodic enrichment cycle...",
                                      "[Vendor Enrichment] NetMap DB not initialized, skipping...",
                                      "[Vendor Enrichment] Starting periodic enrichment cycle...",
                                      "[Vendor Enrichment] NetMap DB not initialized, skipping...",
                                      "[Vendor Enrichment] Background thread stopped"}));
}

TEST(VendorEnrichmentThread, AStopDuringTheStartDelayEndsIt) {
  test_support::ConsoleCapture console;
  ThreadRun t;
  t.options.netMapStore = [] { return NetMapDatabasePtr(); };
  // A stop during the start delay ends the loop before any cycle runs.
  t.stopAfter = 1;
  t.run();
  EXPECT_EQ(t.waits.size(), 1u);
  EXPECT_FALSE(console.has("Starting periodic"));
  EXPECT_TRUE(console.has("[Vendor Enrichment] Background thread stopped"));
}

TEST(VendorEnrichmentThread, TheDefaultWaitEndsAtOnceOnAStopRequest) {
  const auto options = defaultVendorEnrichmentOptions();
  std::stop_source stop;
  // The real wait returns true after a short wait, and returns false at once when a stop is
  // already requested, even for an hour's wait.
  EXPECT_TRUE(options.wait(1ms, stop.get_token()));
  stop.request_stop();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(options.wait(3600000ms, stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

using VendorEnrichmentCycle = NetMapTest;

TEST_F(VendorEnrichmentCycle, PurgesResetsAndReportsThePassOrItsError) {
  ThreadRun t;
  t.options.netMapStore = [this] { return store; };
  int passes = 0;
  t.options.runPass = [&]() -> EnrichmentCounts {
    // The first pass throws; the loop logs it and takes the normal hour's wait. The second pass
    // returns MAC 3 and vendor 4, and the run stops in wait 121, the last of the second hour.
    if (++passes == 1) throw std::runtime_error("snmp.db is locked");
    return {3, 4};
  };
  exec("INSERT INTO oui_cache (oui, vendor, created_at) VALUES ('AA:00:01', 'Unknown', datetime('now', '-25 hours')), "
       "('AA:00:02', 'Unknown', datetime('now', '-23 hours')), ('AA:00:03', 'Acme', datetime('now', '-99 hours'))");
  exec("INSERT INTO discovered_devices (ip, mac_address, vendor) VALUES ('10.0.0.1', 'aa:00:01:00:00:01', 'Unknown')");
  t.stopAfter = 1 + 60 + 60;
  t.run();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(t.waits.size(), 121u) << "an error of the pass is followed by the hour's wait, not the pause";
  // Only the Unknown entry aged 25 hours is purged; the one aged 23 hours and the known vendor
  // aged 99 hours stay.
  EXPECT_EQ(value("SELECT group_concat(oui) FROM oui_cache"), "AA:00:02,AA:00:03");
  EXPECT_TRUE(console.has("[Vendor Enrichment] Cleared old 'Unknown' cache entries"));
  EXPECT_TRUE(console.has("[Vendor Enrichment] Reset 1 devices for re-enrichment"));
  EXPECT_TRUE(console.has("[Vendor Enrichment] Error during enrichment: snmp.db is locked"));
  EXPECT_TRUE(console.has("[Vendor Enrichment] Enrichment complete: MAC=3, Vendor=4"));
  // Only one Reset line appears across the two cycles.
  EXPECT_EQ(std::count_if(console.lines.begin(), console.lines.end(),
                          [](const std::string& l) { return l.find("Reset") != std::string::npos; }),
            1);
}

TEST_F(VendorEnrichmentCycle, AFailureOutsideThePassPausesFiveMinutes) {
  ThreadRun t;
  int calls = 0;
  t.options.netMapStore = [&]() -> NetMapDatabasePtr {
    // The store getter throws on its first call. That failure is outside the pass, so the loop
    // logs it and pauses 300 s as five one-minute waits. The next cycle then finds no store and
    // skips.
    if (++calls == 1) throw std::runtime_error("boom");
    return nullptr;
  };
  t.stopAfter = 1 + 5 + 1;
  t.run();
  ASSERT_EQ(t.waits.size(), 7u);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(t.waits[i], 60000ms) << "300 s in minute steps";
  EXPECT_TRUE(console.has("[Vendor Enrichment] Error in loop: boom"));
  EXPECT_TRUE(console.has("[Vendor Enrichment] NetMap DB not initialized, skipping..."));
}

TEST_F(VendorEnrichmentCycle, GatheringReportsProgressAndCounts) {
  // One hostname holds a MAC in a form the hostname step recognises, and the other does not.
  exec("INSERT INTO discovered_devices (ip, hostname) VALUES ('10.0.0.1', 'SEP00000C000001'), ('10.0.0.2', 'x')");
  std::vector<std::string> progress;
  const auto counts =
      gatherAdditionalData(*store, nullptr, [&](const std::string& stage, std::int64_t p, const std::string& m) {
        progress.push_back(stage + " " + std::to_string(p) + " " + m);
      });
  // ARP finds nothing because no L3 device is set. The hostname step finds one MAC, and the vendor
  // step looks up that MAC in the same pass.
  EXPECT_EQ(counts.macCount, 1);
  EXPECT_EQ(counts.vendorCount, 1) << "the MAC found in this pass is a vendor candidate of the same pass";
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "Gathering additional data 75 Querying ARP tables for MAC addresses...",
                          "Gathering additional data 80 Extracting MACs from hostnames...",
                          "Gathering additional data 85 Looking up device vendors...",
                          "Gathering additional data 95 Additional data gathering complete"}));
  EXPECT_TRUE(console.has("[Enrichment] No L3 devices configured for ARP queries"));
  EXPECT_TRUE(console.has("[Enrichment] ARP enrichment: 0/2 devices"));
  EXPECT_TRUE(console.has("[Enrichment] Hostname extraction: 1/2 devices"));
  EXPECT_TRUE(console.has("[Enrichment] Complete: MAC=1, Vendor=1"));
  // The vendor found is written to the device row.
  EXPECT_EQ(value("SELECT vendor FROM discovered_devices WHERE ip = '10.0.0.1'"), "Cisco");
}

TEST(VendorLookupSpacing, OnlineLookupsBeginAtLeast1100MsApart) {
  test_support::ConsoleCapture console;
  double now = 4.0e9;  // later than any stamp an earlier test could have left
  std::vector<std::int64_t> slept;
  VendorLookupOptions options;
  // Nothing listens on port 1: both services fail at once.
  options.textServiceUrl = "https://127.0.0.1:1";
  options.jsonServiceUrl = "https://127.0.0.1:1/";
  options.timeout = 2000ms;
  options.wallSeconds = [&] { return now; };
  // The fake sleep moves the fake clock forward by the time slept, so the spacing check sees the
  // pause as elapsed time.
  options.sleep = [&](std::chrono::milliseconds d) {
    slept.push_back(d.count());
    now += d.count() / 1000.0;
  };
  setVendorLookupOptions(options);
  // Both services fail, so the result is empty. The first look-up does not wait for spacing; its
  // one 500 ms sleep is the pause between the two services.
  EXPECT_EQ(lookupVendorOnline("AA:BB:CC"), "");
  EXPECT_EQ(slept, (std::vector<std::int64_t>{500})) << "the first look-up does not wait";
  now += 0.1;  // 600 ms after the first began
  lookupVendorOnline("AA:BB:CC");
  EXPECT_EQ(slept, (std::vector<std::int64_t>{500, 500, 500}));
  now += 0.5995;  // 1099.5 ms after the second began (its fallback pause took 500)
  lookupVendorOnline("AA:BB:CC");
  // 1100 - 1099.5 leaves half a millisecond, which becomes a 0 ms sleep that is still logged; the
  // service pause follows at slept[4].
  EXPECT_EQ(slept.at(3), 0);
  now -= 3600;  // the wall clock is set back an hour: the wait is still the spacing at most
  lookupVendorOnline("AA:BB:CC");
  // A clock behind the last stamp would give a wait above 1100 ms; the check shows the wait is
  // capped at the spacing.
  EXPECT_EQ(slept.at(5), 1100);
  EXPECT_TRUE(console.has("[OUI Lookup] Rate limiting: sleeping 500ms"));
  EXPECT_TRUE(console.has("[OUI Lookup] Rate limiting: sleeping 0ms"));
  // The MAC's colons become dashes in each request path.
  EXPECT_TRUE(console.has("[OUI Lookup] Trying 127.0.0.1: https://127.0.0.1:1/AA-BB-CC"));
  EXPECT_TRUE(console.has("[OUI Lookup] Trying 127.0.0.1: https://127.0.0.1:1/v2/macs/AA-BB-CC"));
  EXPECT_TRUE(console.has("[OUI Lookup] All APIs failed for: AA:BB:CC"));
  // A plain http address is refused with an error line and an empty result.
  options.textServiceUrl = "http://127.0.0.1:1";
  setVendorLookupOptions(options);
  EXPECT_EQ(queryTextVendorService("AA:BB:CC"), "");
  EXPECT_TRUE(console.has("[OUI Lookup] http://127.0.0.1:1 ERROR: not an https address"));
  // Puts the global options back for later tests.
  setVendorLookupOptions(defaultVendorLookupOptions());
}

TEST(VendorLookupSpacing, ConcurrentLookupsQueueBehindOneAnother) {
  test_support::ConsoleCapture console;
  std::mutex callsLock;
  std::vector<double> calls;  // every clock read: the check and the stamp of each look-up
  VendorLookupOptions options = defaultVendorLookupOptions();
  options.textServiceUrl = "https://127.0.0.1:1";
  options.jsonServiceUrl = "https://127.0.0.1:1";
  options.timeout = 2000ms;
  // Wraps the real clock so that every read is recorded under a lock.
  options.wallSeconds = [&, clock = options.wallSeconds] {
    std::lock_guard hold(callsLock);
    calls.push_back(clock());
    return calls.back();
  };
  setVendorLookupOptions(options);
  // The two look-ups start together; the spacing must queue one behind the other.
  std::thread a([] { lookupVendorOnline("AA:BB:CD"); });
  std::thread b([] { lookupVendorOnline("AA:BB:CE"); });
  a.join();
  b.join();
  setVendorLookupOptions(defaultVendorLookupOptions());
  ASSERT_EQ(calls.size(), 4u);
  // Check and stamp of one look-up are never split by the other's: the stamps are 1.1 s apart.
  EXPECT_GE(calls[3] - calls[1], 1.099);
}

TEST_F(VendorEnrichmentCycle, WritesThatChangeNothingAreNotCounted) {
  exec("INSERT INTO discovered_devices (ip, hostname, mac_address) VALUES ('10.0.0.1', 'SEP00000C000001', NULL), "
       "('10.0.0.2', NULL, '00:00:0c:00:00:02')");
  // The database quietly drops every change to these two records.
  exec("CREATE TRIGGER keep BEFORE UPDATE ON discovered_devices BEGIN SELECT RAISE(IGNORE); END");
  // Counts go by rows actually changed: the ignored updates give zero and log no per-device lines,
  // while the totals still report one candidate for each step.
  const auto counts = gatherAdditionalData(*store, nullptr);
  EXPECT_EQ(counts.macCount, 0);
  EXPECT_EQ(counts.vendorCount, 0);
  EXPECT_FALSE(console.has("Extracted MAC from hostname"));
  EXPECT_FALSE(console.has("Set vendor for"));
  EXPECT_TRUE(console.has("[Enrichment] Hostname extraction: 0/1 devices"));
  EXPECT_TRUE(console.has("[Enrichment] Vendor enrichment: 0/1 devices"));
}
