// One SNMP target: where a device query sends its requests and how it signs them.
//
// Contract: a target is host, options (time-out, attempts, agent port) and either a version 2c
// community or version 3 credentials. Every device query is written once over a target;
// its version 2c and version 3 entry points only build the target. The request helpers
// call the engine's GET, GETNEXT and walk of the target's version with the target's
// options unchanged, and the tag helpers give the console prefix of each version. Nothing
// is thrown for an SNMP or network failure. Plain data; thread-safe, except a target that
// keeps one socket (keepOneSocket): it and its copies are used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/engine/records.hpp"

namespace snmp {
class SnmpV3Session;
}

namespace snmp::queries {

struct SnmpTarget {
  std::string host;
  bool v3 = false;
  std::string community;          // version 2c
  SnmpV3Credentials credentials;  // version 3
  SnmpOptions options;
  // Version 3, when set: the target's GETs (and its copies', while they name the same host)
  // go through one session, one resolved address and one socket, instead of a socket each.
  std::shared_ptr<SnmpV3Session> session;
};

SnmpTarget v2cTarget(const std::string& host, const std::string& community, const SnmpOptions& options);
SnmpTarget v3Target(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options);

// A version 3 target's series of GETs from one thread (one device's poll) shares one
// socket from here on; a version 2c target is left as it is.
void keepOneSocket(SnmpTarget& target);

SnmpResult targetGet(const SnmpTarget& target, const std::vector<Oid>& oids);
SnmpResult targetGetNext(const SnmpTarget& target, const std::vector<Oid>& oids);
// A subtree walk with at most `maxRequests` requests (the queries use 1000).
SnmpResult targetWalk(const SnmpTarget& target, const Oid& root, std::int64_t maxRequests = 1000);

// Dotted OID texts of the knowledge tables as OIDs. The tables are checked by a unit test,
// so a text that does not parse is a programming error (std::invalid_argument).
Oid oidOf(std::string_view dotted);
std::vector<Oid> oidsOf(const std::vector<std::string_view>& dotted);

// "[SNMP]" / "[SNMPv3]": the prefix of the collectors' lines.
std::string_view collectorTag(const SnmpTarget& target);

}  // namespace snmp::queries
