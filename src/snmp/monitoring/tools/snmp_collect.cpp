// snmp-collect: the inventory, neighbour and MAC table polls of stored devices from the
// command line, over an snmp.db file and (for the neighbours) a netmap.db file.
//
//   snmp-collect --db PATH [options] init               create the files with their tables
//   snmp-collect --db PATH [options] inventory ID       one inventory poll
//   snmp-collect --db PATH [options] neighbours ID      one neighbour poll
//   snmp-collect --db PATH [options] all-neighbours     the neighbour discovery over all devices
//   snmp-collect --db PATH [options] mac ID             one MAC table poll
//     --netmap PATH       the network map's store (without it no neighbour rows are written)
//     --config FILE       the poller's settings file (default: snmp_config.json beside it)
//     --timeout MS        the wait per request of the one-device polls (default: the poll's own)
//     --task ID           the task id of all-neighbours; its progress is printed
//     --no-listener       all-neighbours reports to nobody (the task manager is missing)
//
// The console lines of the stores and queries go to standard error; standard output carries
// one JSON object with the poll's result, or {"error": ...} when the poll ended with an error.
// The discovery debug log goes to the data folder (PROGRAMDATA). Secrets are never printed.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "netmap/netmap_database.hpp"
#include "snmp/engine/debug.hpp"
#include "snmp/monitoring/inventory_poll.hpp"
#include "snmp/monitoring/mac_poll.hpp"
#include "snmp/monitoring/neighbour_poll.hpp"
#include "snmp/monitoring/poller_config.hpp"
#include "snmp/store/device_rows.hpp"
#include "util/console.hpp"
#include "util/driver_cli.hpp"
#include "util/strings.hpp"

namespace {

using util::driver::usage;
using util::driver::number;

using namespace snmp;
using Json = nlohmann::ordered_json;

}  // namespace

int main(int argc, char** argv) {
  util::driver::start("snmp-collect");
  snmpDebugEnabled = false;
  std::string dbPath, netmapPath, configPath, taskId;
  std::optional<std::int64_t> timeoutMs;
  bool listener = true;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + a);
      return argv[++i];
    };
    if (a == "--db") dbPath = next();
    else if (a == "--netmap") netmapPath = next();
    else if (a == "--config") configPath = next();
    else if (a == "--timeout") timeoutMs = number(next(), "--timeout");
    else if (a == "--task") taskId = next();
    else if (a == "--no-listener") listener = false;
    else if (!a.empty() && a[0] == '-') usage("unknown option " + a);
    else positional.push_back(a);
  }
  if (dbPath.empty() || positional.empty()) usage("usage: snmp-collect --db PATH [options] COMMAND [ID]");
  const store::SnmpDatabasePtr db = store::newSnmpDatabase(dbPath);
  if (!netmapPath.empty()) netmap::setGlobalNetMapDb(netmap::newNetMapDatabase(netmapPath));
  const Json config = configPath.empty() ? monitoring::loadSnmpConfig() : monitoring::loadSnmpConfigFrom(configPath);
  const monitoring::SnmpPollerPtr poller = monitoring::newSnmpPollerFrom(db, 60000, config);
  const std::string& command = positional[0];
  const auto deviceRow = [&]() -> util::Json {
    if (positional.size() < 2) usage(command + " needs a device id");
    const std::optional<util::Json> row = store::getSnmpDeviceById(*db, number(positional[1], "device"));
    if (!row) usage("no device " + positional[1]);
    return *row;
  };

  Json out = Json::object();
  try {
    if (command == "inventory") {
      const util::Json row = deviceRow();
      out["result"] = timeoutMs ? monitoring::pollInventory(*db, poller->settings(), row, *timeoutMs)
                                : monitoring::pollInventory(*poller, row);
    } else if (command == "neighbours") {
      const util::Json row = deviceRow();
      out["found"] = timeoutMs ? monitoring::pollDeviceNeighbors(*db, poller->settings(), row, *timeoutMs)
                               : monitoring::pollDeviceNeighbors(*poller, row);
    } else if (command == "mac") {
      const util::Json row = deviceRow();
      out["count"] = timeoutMs ? monitoring::pollMacTable(*db, poller->settings(), row, *timeoutMs)
                               : monitoring::pollMacTable(*poller, row);
    } else if (command == "all-neighbours") {
      Json reports = Json::array();
      monitoring::NeighbourProgress progress;
      if (listener) {
        progress = [&](std::int64_t percent, const std::string& message) {
          reports.push_back(Json::array({percent, message}));
        };
      }
      monitoring::pollAllDevicesNeighbors(*poller, taskId, progress);
      out["progress"] = reports;
    } else if (command != "init") {
      usage("unknown command " + command);
    }
  } catch (const std::exception& e) {
    out = Json{{"error", e.what()}};
  }
  std::puts(out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  return 0;
}
