// The map view document and the LLDP link build on one netmap.db of D devices and L links.
//
// Builds a netmap.db with the primary Internet node and D inventory devices of mixed types
// (every tenth a router, every fifth a switch, the rest access points, servers and
// workstations, a quarter of them placed), links between random pairs until L links stand
// (lldp, with a few manual ones), and for the link build one neighbour report at each end of
// every link, by address. Then it times, medians of R runs:
//   topology   getTopologyData: both list reads, the level walk, one count per device, the
//              JSON document (its serialised size is printed)
//   lldp-build buildConnectionsFromLldp over the 2 x L reports (console silenced)
//
// Usage: bench_netmap [devices=2000] [links=5000] [runs=5] [folder=/tmp/velmora_netmap_bench]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "netmap/lldp_links.hpp"
#include "netmap/netmap_database.hpp"
#include "netmap/topology_view.hpp"
#include "util/console.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
std::string address(int i) { return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                                    std::to_string(i % 256); }

void fill(netmap::NetMapDatabase& store, int devices, int links) {
  auto& db = store.db;
  util::Transaction tx(db);
  db.execute("INSERT INTO map_devices (switch_id, ip, name, device_type, vendor, status, layer) "
             "VALUES (-1, '0.0.0.0', 'Internet (Primary)', 'cloud', 'Internet', 'online', 0)");
  const char* types[] = {"wireless_ap", "server", "workstation", "cisco_ios"};
  for (int i = 1; i <= devices; ++i) {
    const std::string type = i % 10 == 0 ? "router" : i % 5 == 0 ? "switch" : types[i % 4];
    const double x = i % 4 == 0 ? i * 3.0 : 0.0;
    db.execute("INSERT INTO map_devices (switch_id, ip, name, device_type, vendor, status, pos_x, pos_y, uptime, "
               "sys_descr) VALUES (?, ?, ?, ?, 'cisco', ?, ?, ?, '5 days', 'Cisco IOS Software')",
               {std::int64_t{i}, address(i), "dev-" + std::to_string(100000 + i), type,
                i % 7 == 0 ? "offline" : "online", x, x});
  }
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(2, devices + 1);  // map ids of the inventory devices
  std::set<std::pair<int, int>> pairs;
  // The Internet node hangs off the first routers.
  for (int r = 10; r <= 100 && r <= devices; r += 10) pairs.insert({1, r + 1});
  while (static_cast<int>(pairs.size()) < links) {
    int a = pick(random), b = pick(random);
    if (a == b) continue;
    pairs.insert({std::min(a, b), std::max(a, b)});
  }
  int k = 0;
  for (const auto& [a, b] : pairs) {
    const std::string pa = "GigabitEthernet1/0/" + std::to_string(k % 48 + 1);
    const std::string pb = "GigabitEthernet2/0/" + std::to_string(k % 48 + 1);
    db.execute("INSERT INTO device_connections (source_device_id, target_device_id, source_interface, "
               "target_interface, connection_type, discovered_via) VALUES (?, ?, ?, ?, 'ethernet', ?)",
               {std::int64_t{a}, std::int64_t{b}, pa, pb, k % 50 == 0 ? "manual" : "lldp"});
    if (a > 1) {
      db.execute("INSERT INTO lldp_neighbors (device_id, local_interface, remote_device_id, remote_port_id, "
                 "remote_system_name, remote_ip) VALUES (?, ?, ?, ?, ?, ?)",
                 {std::int64_t{a}, pa, "dev-" + std::to_string(100000 + b - 1), pb,
                  "dev-" + std::to_string(100000 + b - 1), address(b - 1)});
      db.execute("INSERT INTO lldp_neighbors (device_id, local_interface, remote_device_id, remote_port_id, "
                 "remote_system_name, remote_ip) VALUES (?, ?, ?, ?, ?, ?)",
                 {std::int64_t{b}, pb, "dev-" + std::to_string(100000 + a - 1), pa,
                  "dev-" + std::to_string(100000 + a - 1), address(a - 1)});
    }
    ++k;
  }
  tx.commit();
}

template <typename F>
double medianMs(int runs, F&& fn) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void silent(std::string_view, bool, void*) {}
}  // namespace

int main(int argc, char** argv) {
  const int devices = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int links = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const fs::path folder = argc > 4 ? argv[4] : "/tmp/velmora_netmap_bench";
  fs::remove_all(folder);
  fs::create_directories(folder / "Velmora");
  setenv("PROGRAMDATA", folder.c_str(), 1);
  util::setConsoleSink(&silent, nullptr);

  auto store = netmap::newNetMapDatabase((folder / "Velmora" / "netmap.db").string());
  fill(*store, devices, links);
  netmap::setGlobalNetMapDb(store);

  std::size_t bytes = 0, nodes = 0, edges = 0;
  const double topology = medianMs(runs, [&] {
    const auto doc = netmap::getTopologyData(*store);
    bytes = doc.dump().size();
    nodes = doc["nodes"].size();
    edges = doc["edges"].size();
  });
  const double build = medianMs(runs, [&] { netmap::buildConnectionsFromLldp(); });
  const auto lldpLinks = store->db.queryValue("SELECT COUNT(*) FROM device_connections WHERE discovered_via = 'lldp'");

  std::printf("devices=%d links=%d runs=%d\n", devices, links, runs);
  std::printf("topology   %8.1f ms  (%zu nodes, %zu edges, %zu bytes of JSON; dump included)\n", topology, nodes, edges,
              bytes);
  std::printf("lldp-build %8.1f ms  (%s lldp links after the build)\n", build, lldpLinks.value_or("?").c_str());
  util::setConsoleSink(nullptr, nullptr);
  netmap::setGlobalNetMapDb(nullptr);
  return 0;
}
