// netmap-links: feeds neighbour reports into a netmap.db and prints the links and views that
// the map builds from them, for the integration tests.
//
//   netmap-links <netmap.db>   reads one JSON object on standard input:
//     {"devices": [{"switch_id", "name", "ip", "device_type", "vendor", "status"}, ...],
//      "reports": [{"ip" (the reporting device's address), "local_interface", "remote_device_id",
//                   "remote_port_id", "remote_system_name", "remote_ip", "remote_platform"}, ...],
//      "builds": N (link builds to run, default 1)}
//   and prints {"connections", "topology", "zoom": {"<map id>": {"device", "connected_devices"}},
//   "discovered": [[ip, category, hostname, connected_to_port], ...]}.
//
// The data folder (PROGRAMDATA) decides where the link build finds switches.db and snmp.db.
// Console lines go to standard error; standard output carries only the JSON.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "netmap/connections.hpp"
#include "netmap/lldp_links.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/neighbors.hpp"
#include "netmap/netmap_database.hpp"
#include "netmap/topology_view.hpp"
#include "util/console.hpp"
#include "util/driver_cli.hpp"
#include "util/json.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: netmap-links <netmap.db>  (JSON on standard input)\n");
    return 2;
  }
  util::driver::start("netmap-links");
  try {
    const auto input = util::Json::parse(std::string(std::istreambuf_iterator<char>(std::cin), {}));
    auto store = netmap::newNetMapDatabase(argv[1]);
    netmap::setGlobalNetMapDb(store);
    for (const auto& d : input.value("devices", util::Json::array())) {
      netmap::upsertMapDevice(*store, d.at("switch_id").get<std::int64_t>(), d.at("ip"), d.at("name"),
                              d.value("device_type", "cisco_ios"), d.value("vendor", "cisco"),
                              d.value("status", "online"));
    }
    for (const auto& r : input.value("reports", util::Json::array())) {
      const auto owner = netmap::getMapDeviceByIp(*store, r.at("ip"));
      if (!owner) throw std::runtime_error("no map device at " + r.at("ip").get<std::string>());
      netmap::storeNeighbor(*store, (*owner)["id"].get<std::int64_t>(), r.value("local_interface", ""),
                            r.value("remote_device_id", ""), r.value("remote_port_id", ""),
                            r.value("remote_system_name", ""), r.value("remote_ip", ""),
                            r.value("remote_platform", ""));
    }
    for (int i = 0; i < input.value("builds", 1); ++i) netmap::buildConnectionsFromLldp();

    util::Json out = util::Json::object();
    out["connections"] = netmap::getAllConnections(*store);
    out["topology"] = netmap::getTopologyData(*store);
    out["zoom"] = util::Json::object();
    for (const auto& device : netmap::getAllMapDevices(*store)) {
      const auto id = device["id"].get<std::int64_t>();
      out["zoom"][std::to_string(id)] = {{"device", *netmap::getMapDeviceWithColor(*store, id)},
                                         {"connected_devices", netmap::getConnectedDevices(*store, id)}};
    }
    out["discovered"] = util::Json::array();
    for (const auto& row : store->db.query(
             "SELECT ip, device_category, hostname, connected_to_port FROM discovered_devices ORDER BY ip")) {
      out["discovered"].push_back(row.cells);
    }
    std::printf("%s\n", out.dump().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "netmap-links: %s\n", e.what());
    return 1;
  }
  return 0;
}
