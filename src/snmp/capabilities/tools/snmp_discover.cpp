// snmp-discover: capability discovery from the command line, over an snmp.db file.
//
//   snmp-discover --db PATH [options] init              create the file with its tables
//   snmp-discover --db PATH [options] device ID         discover one stored device
//   snmp-discover --db PATH [options] row JSON          discover from a device row given as JSON
//   snmp-discover --db PATH [options] pending           discover every pending device
//     --timeout MS                                       per request (default 3000)
//     -c COMMUNITY                                       the poller-wide community
//     -u USER -l LEVEL -a AUTH -A PASS -x PRIV -X PASS   the poller-wide version 3 credentials
//
// Discovery's console lines go to standard error; standard output carries one JSON object:
// the discovery result, {"error": ...} for a row the discovery refused, or {} otherwise.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "snmp/capabilities/capability_discovery.hpp"
#include "snmp/engine/debug.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/engine/tools/cli_names.hpp"
#include "util/console.hpp"
#include "util/driver_cli.hpp"
#include "util/strings.hpp"

namespace {

using util::driver::usage;

using namespace snmp;
using Json = nlohmann::ordered_json;

SnmpSecurityLevel levelFromName(const std::string& name) {
  if (const auto l = cli::securityLevelFromName(name)) return *l;
  usage("unknown security level " + name);
}

// The base credentials name every protocol the engine speaks (SHA-384 and SHA-512 too).
SnmpAuthProtocol authFromName(const std::string& name) {
  const auto p = cli::authProtocolFromName(name);
  return p && *p != apNone ? *p : capabilities::authProtocolFromWord(name);
}

Json resultJson(const capabilities::DiscoveryResult& r) {
  return Json{{"success", r.success},           {"deviceId", r.deviceId},
              {"vendor", r.vendor},             {"cpuOid", r.cpuOid},
              {"cpuParseMethod", r.cpuParseMethod}, {"memTotalOid", r.memTotalOid},
              {"memFreeOid", r.memFreeOid},     {"memUsedOid", r.memUsedOid},
              {"memParseMethod", r.memParseMethod}, {"interfaceMethod", r.interfaceMethod},
              {"hcSupported", r.hcSupported},   {"features", r.features},
              {"error", r.error},               {"durationMs", r.durationMs}};
}

}  // namespace

int main(int argc, char** argv) {
  util::driver::start("snmp-discover");
  snmpDebugEnabled = false;
  std::string dbPath, community = "public";
  std::int64_t timeoutMs = capabilities::kDiscoveryTimeoutMs;
  SnmpV3Credentials credentials;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + a);
      return argv[++i];
    };
    if (a == "--db") dbPath = next();
    else if (a == "--timeout") {
      const auto n = util::parseInt64(next());
      if (!n) usage("--timeout needs a number");
      timeoutMs = *n;
    } else if (a == "-c") community = next();
    else if (a == "-u") credentials.userName = next();
    else if (a == "-l") credentials.securityLevel = levelFromName(next());
    else if (a == "-a") credentials.authProtocol = authFromName(next());
    else if (a == "-A") credentials.authPassword = next();
    else if (a == "-x") credentials.privProtocol = capabilities::privProtocolFromWord(next());
    else if (a == "-X") credentials.privPassword = next();
    else if (!a.empty() && a[0] == '-') usage("unknown option " + a);
    else positional.push_back(a);
  }
  if (dbPath.empty() || positional.empty()) usage("usage: snmp-discover --db PATH [options] init|device ID|row JSON|pending");
  const store::SnmpDatabasePtr db = store::newSnmpDatabase(dbPath);
  if (!db) usage("cannot open " + dbPath);
  const std::string& command = positional[0];
  Json out = Json::object();
  try {
    if (command == "device" && positional.size() > 1) {
      const auto id = util::parseInt64(positional[1]);
      if (!id) usage("device needs an id");
      const std::optional<util::Json> row = store::getSnmpDeviceById(*db, *id);
      if (!row) usage("no device " + positional[1]);
      out = resultJson(capabilities::discoverDeviceCapabilities(*db, *row, community, credentials, timeoutMs));
    } else if (command == "row" && positional.size() > 1) {
      const Json row = Json::parse(positional[1], nullptr, false);
      if (row.is_discarded() || !row.is_object()) usage("row needs a JSON object");
      out = resultJson(capabilities::discoverDeviceCapabilities(*db, row, community, credentials, timeoutMs));
    } else if (command == "pending") {
      capabilities::discoverAllPendingDevices(*db, community, credentials, timeoutMs);
    } else if (command != "init") {
      usage("unknown command " + command);
    }
  } catch (const capabilities::DeviceRowKeyError& e) {
    out = Json{{"error", e.what()}};
  }
  std::puts(out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  return 0;
}
