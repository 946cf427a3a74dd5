// snmp-query: runs one device query from the command line and prints one JSON object.
//
//   snmp-query [options] <query> <host> [vendor]
//     queries: system, detect, cpu-memory, ucd, if-count, if-table, entity, device-mac, meraki,
//              lldp-ports, lldp, cdp, neighbors, test, mac-table, arp
//     vendor:  a vendor name (cisco, juniper, ..., unknown) for cpu-memory, device-mac, neighbors
//     --port N  --timeout MS  --retries N  --debug
//     -c COMMUNITY                                  version 2c (the default)
//     -v3 -u USER -l LEVEL -a AUTH -A PASS -x PRIV -X PASS    version 3
//
// The queries' console lines go to standard error; standard output carries only the JSON.
// Byte strings are written with their exact bytes in "hex" beside the display text.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "snmp/engine/debug.hpp"
#include "snmp/queries/arp_table.hpp"
#include "snmp/queries/cdp.hpp"
#include "snmp/queries/connection_test.hpp"
#include "snmp/queries/cpu_memory.hpp"
#include "snmp/queries/interfaces.hpp"
#include "snmp/queries/lldp.hpp"
#include "snmp/queries/system_info.hpp"
#include "snmp/queries/vendor_detection.hpp"
#include "snmp/engine/tools/cli_names.hpp"
#include "util/console.hpp"
#include "util/driver_cli.hpp"
#include "util/strings.hpp"

namespace {

using util::driver::usage;

using namespace snmp;
using namespace snmp::queries;
using Json = nlohmann::ordered_json;

// Walks every enum value from vndUnknown to vndSonicwall and compares its vendorName text with the
// lower-cased argument, so "CISCO" and "cisco" look up the same entry; usage is reached only when
// nothing matches.
SnmpVendor vendorFromName(const std::string& name) {
  for (int v = vndUnknown; v <= vndSonicwall; ++v)
    if (vendorName(static_cast<SnmpVendor>(v)) == util::toLower(name)) return static_cast<SnmpVendor>(v);
  usage("unknown vendor " + name);
}

// This lookup and the two below share one shape: a cli name table gives an optional, and an empty
// one ends in usage with the offending name.
SnmpAuthProtocol authFromName(const std::string& name) {
  if (const auto p = cli::authProtocolFromName(name)) return *p;
  usage("unknown authentication protocol " + name);
}

SnmpPrivProtocol privFromName(const std::string& name) {
  if (const auto p = cli::privProtocolFromName(name)) return *p;
  usage("unknown privacy protocol " + name);
}

SnmpSecurityLevel levelFromName(const std::string& name) {
  if (const auto l = cli::securityLevelFromName(name)) return *l;
  usage("unknown security level " + name);
}

// Writes success, error and responseTimeMs, then one row per varbind in the result's order, each
// with the dotted OID, the value kind's name and its display text.
Json resultJson(const SnmpResult& r) {
  Json out;
  out["success"] = r.success;
  out["error"] = r.error;
  out["responseTimeMs"] = r.responseTimeMs;
  Json rows = Json::array();
  for (const VarBind& vb : r.varBinds) {
    Json row;
    row["oid"] = oidToString(vb.oid);
    row["kind"] = valueKindName(vb.value.kind());
    row["text"] = valueToString(vb.value);
    // Only string and opaque values get a "hex" field; all other kinds carry their text alone.
    if (vb.value.kind() == svkString || vb.value.kind() == svkOpaque) row["hex"] = util::toHex(vb.value.strVal(), true);
    rows.push_back(std::move(row));
  }
  out["varBinds"] = std::move(rows);
  return out;
}

Json neighborJson(const NeighborInfo& n) {
  return Json{{"protocol", neighborProtocolName(n.protocol)},
              {"localPort", n.localPort},
              {"localIfIndex", n.localIfIndex},
              {"remoteDeviceId", n.remoteDeviceId},
              {"remotePortId", n.remotePortId},
              {"remotePortDesc", n.remotePortDesc},
              {"remoteIp", n.remoteIp},
              {"remotePlatform", n.remotePlatform},
              {"remoteCapabilities", n.remoteCapabilities},
              {"remoteSysDesc", n.remoteSysDesc}};
}

// JSON object keys must be strings, so each port number becomes its decimal text (port 12 gives
// key "12"). The ordered_json keeps the map's iteration order.
Json portsJson(const LocalPortMap& ports) {
  Json out = Json::object();
  for (const auto& [port, name] : ports) out[std::to_string(port)] = name;
  return out;
}

// Used for both the lldp and neighbors queries. The cdp query builds its own object below, which
// has no localPortNames.
Json neighborsJson(const NeighborsResult& r) {
  Json list = Json::array();
  for (const NeighborInfo& n : r.neighbors) list.push_back(neighborJson(n));
  return Json{{"success", r.success}, {"error", r.error}, {"neighbors", list}, {"localPortNames", portsJson(r.localPortNames)}};
}

// Finds the varbind whose dotted OID equals the given text; a missing OID, as after a failed GET,
// yields the empty string.
std::string valueText(const SnmpResult& r, std::string_view oid) {
  for (const VarBind& vb : r.varBinds)
    if (oidToString(vb.oid) == oid) return valueToString(vb.value);
  return "";
}

// Dispatches on the exact, case-sensitive query word. Every query except test and arp goes through
// the target. Those two are called with host, credentials or community, and options taken from it.
Json run(const std::string& query, const SnmpTarget& t, SnmpVendor vendor) {
  if (query == "system") return resultJson(querySystemInfo(t));
  if (query == "detect") {
    const SnmpResult r = querySystemInfo(t);
    // Reuses the system GET: sysObjectID (.1.2.0) and sysDescr (.1.1.0) feed detectVendor, and
    // sysDescr alone feeds the two appliance tests. A failed GET leaves both texts empty, which
    // matches no vendor rule.
    return Json{{"success", r.success}, {"error", r.error},
                {"vendor", vendorName(detectVendor(valueText(r, "1.3.6.1.2.1.1.2.0"), valueText(r, "1.3.6.1.2.1.1.1.0")))},
                {"meraki", isMerakiDevice(valueText(r, "1.3.6.1.2.1.1.1.0"))},
                {"ciscoAppliance", isCiscoAppliance(valueText(r, "1.3.6.1.2.1.1.1.0"))}};
  }
  if (query == "cpu-memory") {
    const CpuMemoryResult r = queryCpuMemory(t, vendor);
    return Json{{"cpu", resultJson(r.cpu)}, {"memory", resultJson(r.memory)}};
  }
  if (query == "ucd") return resultJson(queryUcdStats(t));
  if (query == "if-count") return resultJson(queryInterfaceCount(t));
  if (query == "if-table") return resultJson(queryInterfaceTable(t));
  if (query == "entity") return resultJson(queryEntityInventory(t));
  if (query == "device-mac") return Json{{"mac", queryDeviceMac(t, vendor)}};
  if (query == "meraki") return Json{{"serial", queryMerakiSerial(t)}};
  if (query == "lldp-ports") return portsJson(queryLldpLocalPorts(t));
  if (query == "lldp") return neighborsJson(queryLldpNeighbors(t));
  if (query == "neighbors") return neighborsJson(queryAllNeighbors(t, vendor));
  if (query == "cdp") {
    const CdpNeighborsResult r = queryCdpNeighbors(t);
    Json list = Json::array();
    for (const NeighborInfo& n : r.neighbors) list.push_back(neighborJson(n));
    return Json{{"success", r.success}, {"error", r.error}, {"neighbors", list}};
  }
  if (query == "test") {
    // Only the port is passed from the options, so --timeout and --retries have no effect on this
    // query.
    const ConnectionTestResult r = t.v3 ? testConnectionV3(t.host, t.credentials, t.options.port)
                                        : testConnection(t.host, t.community, t.options.port);
    return Json{{"success", r.success}, {"message", r.message}, {"responseTimeMs", r.responseTimeMs}};
  }
  if (query == "mac-table") {
    const MacTableResult r = queryMacAddressTable(t);
    Json list = Json::array();
    for (const MacTableEntry& e : r.entries)
      list.push_back(Json{{"macAddress", e.macAddress}, {"bridgePort", e.bridgePort}, {"ifIndex", e.ifIndex},
                          {"ifName", e.ifName}, {"vlan", e.vlan}, {"status", e.status}});
    return Json{{"success", r.success}, {"error", r.error}, {"entries", list}};
  }
  if (query == "arp") {
    const ArpTableResult r = t.v3 ? getArpTableV3(t.host, t.credentials, t.options)
                                  : getArpTable(t.host, t.community, t.options);
    Json list = Json::array();
    for (const ArpEntry& e : r.entries)
      list.push_back(Json{{"ip", e.ip}, {"mac", e.mac}, {"ifIndex", e.ifIndex}, {"mediaType", e.mediaType}});
    return Json{{"success", r.success}, {"error", r.error}, {"entries", list}};
  }
  usage("unknown query " + query);
}

}  // namespace

int main(int argc, char** argv) {
  util::driver::start("snmp-query");
  // Debug output stays off unless --debug appears somewhere among the arguments.
  snmpDebugEnabled = false;
  SnmpTarget t;
  t.community = "public";
  // Defaults are set before parsing, so each flag overrides them and a repeated flag keeps its
  // last value. Without -c the community stays "public".
  t.options = SnmpOptions{3000, 1, 161};
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the following argument as this option's value and advances i through the captured
    // reference, so the loop does not see the value again as an option or a positional word. An
    // option at the end with no value ends in usage.
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + a);
      return argv[++i];
    };
    const auto number = [&]() -> std::int64_t {
      const std::string v = next();
      const auto n = util::parseInt64(v);
      if (!n) usage("not a number: " + v);
      return *n;
    };
    // Flags may appear anywhere among the positional words. -v3 only switches the version: the
    // community is then unused, and the -u, -l, -a, -A, -x and -X values apply. Any other word
    // starting with '-' is refused, and everything else, even an empty argument, is positional.
    if (a == "--port") t.options.port = number();
    else if (a == "--timeout") t.options.timeoutMs = number();
    else if (a == "--retries") t.options.retries = number();
    else if (a == "--debug") snmpDebugEnabled = true;
    else if (a == "-c") t.community = next();
    else if (a == "-v3") t.v3 = true;
    else if (a == "-u") t.credentials.userName = next();
    else if (a == "-l") t.credentials.securityLevel = levelFromName(next());
    else if (a == "-a") t.credentials.authProtocol = authFromName(next());
    else if (a == "-A") t.credentials.authPassword = next();
    else if (a == "-x") t.credentials.privProtocol = privFromName(next());
    else if (a == "-X") t.credentials.privPassword = next();
    else if (!a.empty() && a[0] == '-') usage("unknown option " + a);
    else positional.push_back(a);
  }
  // positional[0] is the query and positional[1] the host. Words after the third are ignored.
  if (positional.size() < 2) usage("usage: snmp-query [options] <query> <host> [vendor]");
  t.host = positional[1];
  const SnmpVendor vendor = positional.size() > 2 ? vendorFromName(positional[2]) : vndUnknown;
  const Json out = run(positional[0], t, vendor);
  // Dumps on one line without indentation and leaves non-ASCII characters unescaped. Invalid UTF-8
  // in display texts is replaced with U+FFFD instead of throwing, which is why the hex fields are
  // needed to carry the exact bytes.
  std::puts(out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  // The exit status is 0 whenever JSON was printed, even for a failed query; the outcome has to be
  // read from the JSON.
  return 0;
}
