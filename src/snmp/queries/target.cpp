// The target's request helpers: the only place where the queries choose between the
// engine's version 2c and version 3 calls.
#include "snmp/queries/target.hpp"

#include "snmp/engine/requests.hpp"
#include "snmp/engine/walk.hpp"

namespace snmp::queries {

// Leaves v3 false and the credentials at their defaults, so every request helper takes the
// community path.
SnmpTarget v2cTarget(const std::string& host, const std::string& community, const SnmpOptions& options) {
  SnmpTarget t;
  t.host = host;
  t.community = community;
  t.options = options;
  return t;
}

// The community stays empty, and v3 = true makes each request helper pick the version 3 engine
// call.
SnmpTarget v3Target(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options) {
  SnmpTarget t;
  t.host = host;
  t.v3 = true;
  t.credentials = credentials;
  t.options = options;
  return t;
}

// Creates a session only when the target has none, so a second call changes nothing. Copies made
// afterwards share the same session through the shared_ptr, and version 2c targets never get one.
void keepOneSocket(SnmpTarget& t) {
  if (t.v3 && !t.session) t.session = std::make_shared<SnmpV3Session>(t.host);
}

SnmpResult targetGet(const SnmpTarget& t, const std::vector<Oid>& oids) {
  if (!t.v3) return snmpGet(t.host, t.community, oids, t.options);
  // The session is reused only while it names the target's own host, so a copy whose host was
  // changed goes back to a host-based call.
  if (t.session && t.session->host() == t.host) return snmpV3Get(*t.session, t.credentials, oids, t.options);
  return snmpV3Get(t.host, t.credentials, oids, t.options);
}

SnmpResult targetGetNext(const SnmpTarget& t, const std::vector<Oid>& oids) {
  return t.v3 ? snmpV3GetNext(t.host, t.credentials, oids, t.options)
              : snmpGetNext(t.host, t.community, oids, t.options);
}

SnmpResult targetWalk(const SnmpTarget& t, const Oid& root, std::int64_t maxRequests) {
  return t.v3 ? snmpV3Walk(t.host, t.credentials, root, t.options, maxRequests)
              : snmpWalk(t.host, t.community, root, t.options, maxRequests);
}

Oid oidOf(std::string_view dotted) { return parseOid(dotted); }

std::vector<Oid> oidsOf(const std::vector<std::string_view>& dotted) {
  std::vector<Oid> oids;
  oids.reserve(dotted.size());
  // A text that fails to parse lets parseOid's exception propagate, and no partial list is
  // returned.
  for (std::string_view d : dotted) oids.push_back(parseOid(d));
  return oids;
}

std::string_view collectorTag(const SnmpTarget& target) { return target.v3 ? "[SNMPv3]" : "[SNMP]"; }

}  // namespace snmp::queries
