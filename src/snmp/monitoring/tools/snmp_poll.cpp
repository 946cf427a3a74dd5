// snmp-poll: one complete device poll from the command line, over an snmp.db file.
//
//   snmp-poll --db PATH [options] init          create the file with its tables
//   snmp-poll --db PATH [options] device ID     poll one stored device
//   snmp-poll --db PATH [options] config        the poller settings made from the config file
//     --config FILE            the poller's settings file (default: snmp_config.json beside it)
//     --no-interfaces          skip the interface poll
//     --discovery-timeout MS   capability discovery's wait per request (default 3000)
//     --repeat N               poll N times, one settings snapshot per poll
//
// The console lines of the store, the queries and discovery go to standard error; standard
// output carries one JSON object: the elapsed milliseconds of each poll, or {"error": ...}
// when the poll ended with an error. Secrets are never printed.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "snmp/engine/debug.hpp"
#include "snmp/monitoring/device_poll.hpp"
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
  util::driver::start("snmp-poll");
  snmpDebugEnabled = false;
  std::string dbPath, configPath;
  bool interfaces = true;
  std::int64_t repeat = 1;
  monitoring::DevicePollOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + a);
      return argv[++i];
    };
    if (a == "--db") dbPath = next();
    else if (a == "--config") configPath = next();
    else if (a == "--no-interfaces") interfaces = false;
    else if (a == "--discovery-timeout") options.discoveryTimeoutMs = number(next(), "--discovery-timeout");
    else if (a == "--repeat") repeat = number(next(), "--repeat");
    else if (!a.empty() && a[0] == '-') usage("unknown option " + a);
    else positional.push_back(a);
  }
  if (dbPath.empty() || positional.empty()) usage("usage: snmp-poll --db PATH [options] init|device ID|config");
  const store::SnmpDatabasePtr db = store::newSnmpDatabase(dbPath);
  const Json config = configPath.empty() ? monitoring::loadSnmpConfig() : monitoring::loadSnmpConfigFrom(configPath);
  const monitoring::SnmpPollerPtr poller = monitoring::newSnmpPollerFrom(db, 60000, config);
  const std::string& command = positional[0];
  Json out = Json::object();
  if (command == "device" && positional.size() > 1) {
    const std::int64_t id = number(positional[1], "device");
    Json times = Json::array();
    try {
      for (std::int64_t n = 0; n < repeat; ++n) {
        const std::optional<util::Json> row = store::getSnmpDeviceById(*db, id);
        if (!row) usage("no device " + positional[1]);
        const auto start = std::chrono::steady_clock::now();
        monitoring::pollDevice(*db, poller->settings(), *row, interfaces, options);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      out["elapsedMs"] = times;
    } catch (const std::exception& e) {
      out = Json{{"error", e.what()}};
    }
  } else if (command == "config") {
    const monitoring::PollSettings s = poller->settings();
    const util::LockGuard hold(poller->lock);
    out = Json{{"pollIntervalMs", poller->pollIntervalMs},
               {"globalVersion", s.globalVersion},
               {"communitySet", !s.globalCommunity.empty()},
               {"userName", s.globalV3.userName},
               {"authProtocol", authProtocolName(s.globalV3.authProtocol)},
               {"privProtocol", privProtocolName(s.globalV3.privProtocol)},
               {"securityLevel", securityLevelName(s.globalV3.securityLevel)},
               {"state", monitoring::pollerStateName(poller->state)}};
  } else if (command != "init") {
    usage("unknown command " + command);
  }
  std::puts(out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  return 0;
}
