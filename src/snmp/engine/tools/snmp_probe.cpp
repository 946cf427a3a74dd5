// snmp-probe: drives the SNMP engine from the command line and prints one JSON object.
//
//   snmp-probe [options] get|getnext|getbulk|walk <host> <oid>...
//     --port N  --timeout MS  --retries N  --max-requests N  --non-repeaters N  --max-repetitions N
//     -c COMMUNITY                                  version 2c (the default)
//     -v3 -u USER -l LEVEL -a AUTH -A PASS -x PRIV -X PASS    version 3
//     --repeat N --threads T   run the operation N times on each of T threads (timing); a
//                              thread's version 3 GETs share one session (one socket)
//     --debug                  keep the engine's debug lines (off by default here)
//
// The engine's console lines go to standard error; standard output carries only the JSON:
// {"success", "error", "responseTimeMs", "varBinds": [{"oid", "kind", "text", "hex"}]}, or
// with --repeat {"iterations", "failures", "totalMs", "firstError", "timesMs"} (each call's time).
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "snmp/engine/debug.hpp"
#include "snmp/engine/requests.hpp"
#include "snmp/engine/walk.hpp"
#include "snmp/engine/tools/cli_names.hpp"
#include "util/console.hpp"
#include "util/driver_cli.hpp"
#include "util/strings.hpp"

namespace {

using util::driver::usage;

using namespace snmp;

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

struct Request {
  std::string op;
  std::string host;
  std::vector<Oid> oids;
  bool v3 = false;
  std::string community = "public";
  SnmpV3Credentials credentials;
  SnmpOptions options{3000, 1, 161};
  std::int64_t maxRequests = 1000;
  std::int32_t nonRepeaters = 0;
  std::int32_t maxRepetitions = 25;
};

// `session`: a repeating thread's own, kept across its version 3 GETs as a poller keeps one
// per device.
SnmpResult run(const Request& r, SnmpV3Session* session = nullptr) {
  if (r.op == "get" && r.v3 && session) return snmpV3Get(*session, r.credentials, r.oids, r.options);
  if (r.op == "get") return r.v3 ? snmpV3Get(r.host, r.credentials, r.oids, r.options) : snmpGet(r.host, r.community, r.oids, r.options);
  if (r.op == "getnext")
    return r.v3 ? snmpV3GetNext(r.host, r.credentials, r.oids, r.options) : snmpGetNext(r.host, r.community, r.oids, r.options);
  if (r.op == "getbulk")
    return r.v3 ? snmpV3GetBulk(r.host, r.credentials, r.oids, r.nonRepeaters, r.maxRepetitions, r.options)
                : snmpGetBulk(r.host, r.community, r.oids, r.nonRepeaters, r.maxRepetitions, r.options);
  const Oid root = r.oids.empty() ? Oid{} : r.oids.front();
  return r.v3 ? snmpV3Walk(r.host, r.credentials, root, r.options, r.maxRequests)
              : snmpWalk(r.host, r.community, root, r.options, r.maxRequests);
}

// JSON text of a string: bytes above 0x7F are written as \u00XX, so any byte string gives
// valid JSON (the "hex" field carries the exact bytes).
void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      out.append("\\u00");
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

// Written by hand rather than through a JSON library: a walk can return tens of thousands
// of varbinds, and the probe's own cost should not hide the engine's.
std::string resultJson(const SnmpResult& result) {
  std::string out;
  out.reserve(128 + result.varBinds.size() * 160);
  out += "{\"success\":";
  out += result.success ? "true" : "false";
  out += ",\"error\":";
  appendJsonString(out, result.error);
  out += ",\"responseTimeMs\":" + std::to_string(result.responseTimeMs) + ",\"varBinds\":[";
  bool first = true;
  for (const VarBind& vb : result.varBinds) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"oid\":\"" + oidToString(vb.oid) + "\",\"kind\":\"" + valueKindName(vb.value.kind()) + "\",\"text\":";
    appendJsonString(out, valueToString(vb.value));
    if (vb.value.kind() == svkString || vb.value.kind() == svkOpaque)
      out += ",\"hex\":\"" + util::toHex(vb.value.strVal(), true) + "\"";
    else if (vb.value.kind() == svkTimeTicks)
      out += ",\"ticks\":" + std::to_string(vb.value.uint32Val());
    out.push_back('}');
  }
  out += "]}";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  util::driver::start("snmp-probe");
  snmpDebugEnabled = false;
  Request r;
  std::int64_t repeat = 0;
  int threads = 1;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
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
    if (a == "--port") r.options.port = number();
    else if (a == "--timeout") r.options.timeoutMs = number();
    else if (a == "--retries") r.options.retries = number();
    else if (a == "--max-requests") r.maxRequests = number();
    else if (a == "--non-repeaters") r.nonRepeaters = static_cast<std::int32_t>(number());
    else if (a == "--max-repetitions") r.maxRepetitions = static_cast<std::int32_t>(number());
    else if (a == "--repeat") repeat = number();
    else if (a == "--threads") threads = static_cast<int>(number());
    else if (a == "--debug") snmpDebugEnabled = true;
    else if (a == "-c") r.community = next();
    else if (a == "-v3") r.v3 = true;
    else if (a == "-u") r.credentials.userName = next();
    else if (a == "-l") r.credentials.securityLevel = levelFromName(next());
    else if (a == "-a") r.credentials.authProtocol = authFromName(next());
    else if (a == "-A") r.credentials.authPassword = next();
    else if (a == "-x") r.credentials.privProtocol = privFromName(next());
    else if (a == "-X") r.credentials.privPassword = next();
    else if (!a.empty() && a[0] == '-') usage("unknown option " + a);
    else positional.push_back(a);
  }
  if (positional.size() < 2) usage("usage: snmp-probe [options] get|getnext|getbulk|walk <host> <oid>...");
  r.op = positional[0];
  r.host = positional[1];
  if (r.op != "get" && r.op != "getnext" && r.op != "getbulk" && r.op != "walk") usage("unknown operation " + r.op);
  try {
    for (std::size_t i = 2; i < positional.size(); ++i) r.oids.push_back(parseOid(positional[i]));
  } catch (const std::exception& e) {
    usage(e.what());
  }

  if (repeat <= 0) {
    std::puts(resultJson(run(r)).c_str());
    return 0;
  }
  std::atomic<std::int64_t> failures{0};
  std::mutex errorMutex;
  std::string firstError;
  std::vector<double> timesMs;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      SnmpV3Session session(r.host);
      for (std::int64_t i = 0; i < repeat; ++i) {
        const auto began = std::chrono::steady_clock::now();
        const SnmpResult result = run(r, &session);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        std::lock_guard lock(errorMutex);
        timesMs.push_back(ms);
        if (!result.success || result.varBinds.empty()) {
          ++failures;
          if (firstError.empty()) firstError = result.error.empty() ? "no varbinds" : result.error;
        }
      }
    });
  for (std::thread& t : pool) t.join();
  nlohmann::ordered_json out;
  out["iterations"] = repeat * threads;
  out["failures"] = failures.load();
  out["totalMs"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  out["firstError"] = firstError;
  out["timesMs"] = timesMs;
  std::puts(out.dump().c_str());
  return 0;
}
