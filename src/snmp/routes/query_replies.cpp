// Ad-hoc SNMP requests: each reply parses the body, runs one engine call and renders it.
#include "snmp/routes/query_replies.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "snmp/engine/requests.hpp"
#include "snmp/engine/walk.hpp"
#include "snmp/queries/connection_test.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"

namespace snmp::routes {
namespace {
using util::Json;

// Round limit handed to snmpWalk, bounding how many steps one walk may take.
constexpr std::int64_t kWalkRounds = 500;

struct Peer {
  std::string ip;
  std::string community;
  std::int64_t port = 161;
};

Json parsedBody(std::string_view body) { return util::parseJson(body); }

// ip defaults to empty text, community to "public" and port to 161 when the key holds another
// kind.
Peer requiredPeer(const Json& body) {
  return Peer{util::requireString(body, "ip", ""), util::requireString(body, "community", "public"),
              util::requireInt(body, "port", 161)};
}

// oid, value (display text), type: the binding form of get and walk.
Json displayBindings(const SnmpResult& r) {
  // Values here are display text for every kind, unlike typedValue, which keeps numbers numeric.
  Json data = Json::array();
  for (const auto& vb : r.varBinds) {
    Json b = Json::object();
    b["oid"] = oidToString(vb.oid);
    b["value"] = valueToString(vb.value);
    b["type"] = valueKindName(vb.value.kind());
    data.push_back(std::move(b));
  }
  return data;
}

template <typename F>
Json answering(F&& build) {
  // Every reply body runs inside this: any std::exception, from parsing, a required key or the
  // engine call, becomes a failure reply carrying parseErrorMessage's text.
  try {
    return build();
  } catch (const std::exception& e) {
    return util::failureReply(util::parseErrorMessage(e));
  }
}
}  // namespace

// Integer and counter kinds become JSON numbers, string and opaque stay text, an IpAddress becomes
// dotted-quad text from its four octets, and the exception kinds become their names as text.
Json typedValue(const SnmpValue& value) {
  switch (value.kind()) {
    case svkInteger: return value.intVal();
    case svkString:
    case svkOpaque: return value.strVal();
    case svkOid: return oidToString(value.oidVal());
    case svkIpAddress: {
      const auto& ip = value.ipVal();
      return fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
    }
    case svkCounter32:
    case svkGauge32:
    case svkTimeTicks: return value.uint32Val();
    case svkCounter64: return value.uint64Val();
    case svkNull: return "null";
    case svkNoSuchObject: return "NoSuchObject";
    case svkNoSuchInstance: return "NoSuchInstance";
    case svkEndOfMibView: return "EndOfMibView";
  }
  // Reached only for a kind outside the listed cases; the value is JSON null.
  return nullptr;
}

Json connectionTestReply(std::string_view body) {
  return answering([&] {
    const Peer p = requiredPeer(parsedBody(body));
    const auto r = queries::testConnection(p.ip, p.community, p.port);
    Json out = Json::object();
    out["success"] = r.success;
    out["message"] = r.message;
    out["response_time_ms"] = r.responseTimeMs;
    return out;
  });
}

Json queryOidReply(std::string_view body) {
  return answering([&] {
    const Json request = parsedBody(body);
    const Peer p = requiredPeer(request);
    const Oid oid = parseOid(util::requireString(request, "oid", ""));
    const auto r = snmpGet(p.ip, p.community, {oid}, SnmpOptions{3000, 1, p.port});
    Json data = Json::array();
    // On an SNMP failure data stays empty and the reply still carries success false with the
    // engine's error, instead of the failureReply that get and walk send.
    if (r.success)
      for (const auto& vb : r.varBinds) {
        Json b = Json::object();
        b["oid"] = oidToString(vb.oid);
        b["type"] = valueKindName(vb.value.kind());
        b["value"] = typedValue(vb.value);
        data.push_back(std::move(b));
      }
    Json out = Json::object();
    out["success"] = r.success;
    out["error"] = r.error;
    out["data"] = std::move(data);
    return out;
  });
}

Json getOidsReply(std::string_view body) {
  return answering([&] {
    const Json request = parsedBody(body);
    const Peer p = requiredPeer(request);
    // Same text as the required-key readers give, so a missing list fails like any other missing
    // key.
    if (!request.contains("oids")) throw std::invalid_argument("key not found: oids");
    const Json& list = request["oids"];
    if (!list.is_array()) throw std::invalid_argument("oids must be an array of OID texts");
    std::vector<Oid> oids;
    // A non-string item is passed to parseOid as empty text rather than skipped.
    for (const auto& item : list) oids.push_back(parseOid(item.is_string() ? item.get<std::string>() : ""));
    const auto r = snmpGet(p.ip, p.community, oids, SnmpOptions{5000, 2, p.port});
    if (!r.success) return util::failureReply(r.error);
    Json out = Json::object();
    out["success"] = true;
    out["data"] = displayBindings(r);
    out["response_time_ms"] = r.responseTimeMs;
    return out;
  });
}

Json walkReply(std::string_view body) {
  return answering([&] {
    const Json request = parsedBody(body);
    const Peer p = requiredPeer(request);
    // The fixed default root applies when oid holds a non-string.
    const Oid root = parseOid(util::requireString(request, "oid", "1.3.6.1.2.1.1"));
    const auto r = snmpWalk(p.ip, p.community, root, SnmpOptions{10000, 2, p.port}, kWalkRounds);
    if (!r.success) return util::failureReply(r.error);
    Json out = Json::object();
    out["success"] = true;
    out["data"] = displayBindings(r);
    // count is the number of bindings the walk returned.
    out["count"] = out["data"].size();
    out["response_time_ms"] = r.responseTimeMs;
    return out;
  });
}

}  // namespace snmp::routes
