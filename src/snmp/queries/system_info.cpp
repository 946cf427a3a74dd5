/*
 * Sends one SNMP GET for the six system-group scalars and returns its result unchanged. The
 * version 2c and version 3 entry points differ only in how they build the target before calling
 * the shared query.
 */
#include "snmp/queries/system_info.hpp"

namespace snmp::queries {
namespace {

// Each row holds one OID's nine arcs, in the order from sysDescr to sysLocation, so the GET's
// varbinds come back in that order.
constexpr std::uint32_t kSystemGroup[6][9] = {
    {1, 3, 6, 1, 2, 1, 1, 1, 0}, {1, 3, 6, 1, 2, 1, 1, 2, 0}, {1, 3, 6, 1, 2, 1, 1, 3, 0},
    {1, 3, 6, 1, 2, 1, 1, 4, 0}, {1, 3, 6, 1, 2, 1, 1, 5, 0}, {1, 3, 6, 1, 2, 1, 1, 6, 0},
};

}  // namespace

SnmpResult querySystemInfo(const SnmpTarget& target) {
  std::vector<Oid> oids;
  for (const auto& arcs : kSystemGroup) oids.push_back(toOid(arcs));
  return targetGet(target, oids);
}

SnmpResult getSystemInfo(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return querySystemInfo(v2cTarget(host, community, options));
}

SnmpResult getSystemInfoV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options) {
  return querySystemInfo(v3Target(host, credentials, options));
}

}  // namespace snmp::queries
