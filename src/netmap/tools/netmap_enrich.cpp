// netmap-enrich: runs the scan import, the enrichment or the discovered-device views on the
// netmap.db (and snmp.db) of the data folder that PROGRAMDATA names, and prints one JSON value.
//
//   netmap-enrich [--no-snmp] import <method>     devices array on standard input
//   netmap-enrich [--no-snmp] gather [session]    one additional-data pass
//   netmap-enrich [--no-snmp] cycle               one cycle of the vendor-enrichment thread
//   netmap-enrich lookup <mac>...                 the vendor chain for each MAC
//   netmap-enrich list [category] | counts | reclassify
//
// The console lines go to standard error; standard output carries only the JSON.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "netmap/discovered_listing.hpp"
#include "netmap/netmap_facade.hpp"
#include "netmap/scan_import.hpp"
#include "netmap/vendor_enrichment.hpp"
#include "netmap/vendor_lookup.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/console.hpp"
#include "util/driver_cli.hpp"
#include "util/json.hpp"

namespace {

using util::driver::usage;
using Json = nlohmann::ordered_json;

Json countsJson(const netmap::EnrichmentCounts& c) { return {{"mac_count", c.macCount}, {"vendor_count", c.vendorCount}}; }
}  // namespace

int main(int argc, char** argv) {
  util::driver::start("netmap-enrich");
  std::vector<std::string> args(argv + 1, argv + argc);
  bool withSnmp = true;
  if (!args.empty() && args[0] == "--no-snmp") {
    withSnmp = false;
    args.erase(args.begin());
  }
  if (args.empty()) usage("no command");
  if (!netmap::initNetMap()) usage("netmap.db cannot be opened");
  if (withSnmp) snmp::store::startSnmpStore("");
  auto& store = *netmap::globalNetMapDb();
  const std::string& command = args[0];
  Json out;
  if (command == "import") {
    if (args.size() < 2) usage("import needs a method");
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const auto c = netmap::processScanResults(store, util::Json::parse(input), args[1]);
    out = {{"new", c.newDevices}, {"updated", c.updatedDevices}, {"skipped", c.skippedDevices},
           {"failed", c.failedDevices}};
  } else if (command == "gather") {
    out = countsJson(netmap::runAdditionalDataGathering(args.size() > 1 ? args[1] : ""));
  } else if (command == "cycle") {
    netmap::runVendorEnrichmentCycle(netmap::defaultVendorEnrichmentOptions());
    out = true;
  } else if (command == "lookup") {
    out = Json::array();
    for (std::size_t i = 1; i < args.size(); ++i) out.push_back(netmap::lookupVendor(store, args[i]));
  } else if (command == "list") {
    out = Json::array();
    for (auto& row : netmap::getDiscoveredDevices(store, args.size() > 1 ? args[1] : "")) out.push_back(row);
  } else if (command == "counts") {
    out = netmap::getDiscoveredCategoryCounts(store);
  } else if (command == "reclassify") {
    out = netmap::reclassifyNetworkDevices(store);
  } else {
    usage("unknown command " + command);
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
