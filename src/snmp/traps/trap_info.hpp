// The decoded trap that the whole trap pipeline works on, its kind, and the OID text tests
// the pipeline's rules are written with.
//
// Contract: plain values; copies are deep. OID texts are dotted decimal without a leading
// full stop. The OID tests compare whole arcs: "1.3.6.1.4.1" is a prefix of
// "1.3.6.1.4.1.9" but not of "1.3.6.1.4.10". Pure and re-entrant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/time_format.hpp"

namespace snmp::traps {

enum TrapType : std::uint8_t {
  ttUnknown = 0,
  ttColdStart = 1,
  ttWarmStart = 2,
  ttLinkDown = 3,
  ttLinkUp = 4,
  ttAuthFailure = 5,
  ttEnterprise = 6,
};

struct TrapVarbind {
  std::string oid;
  std::string value;
  friend bool operator==(const TrapVarbind&, const TrapVarbind&) = default;
};

struct TrapInfo {
  std::string sourceIp;
  util::TimePoint receivedAt = util::SystemClock::now();
  TrapType trapType = ttUnknown;
  std::string trapOid;
  std::int64_t sysUptime = 0;
  std::vector<TrapVarbind> varbinds;
  std::int64_t ifIndex = -1;
  std::string ifDescr;
  std::int64_t ifOperStatus = -1;
};

inline constexpr std::string_view kSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
inline constexpr std::string_view kSysUpTimeOid = "1.3.6.1.2.1.1.3.0";

// "unknown", "coldStart", ... "enterprise"; "" outside the enumeration.
std::string trapTypeName(TrapType type);
TrapType trapTypeFromOid(std::string_view oidText);

// `oid` equals `prefix` or continues it with further arcs. A prefix written with a trailing
// full stop requires at least one further arc.
bool oidHasPrefix(std::string_view oid, std::string_view prefix);
// The arcs of `arcs` (leading and trailing full stops ignored) occur as consecutive whole
// arcs somewhere in `oid`.
bool oidContainsArcs(std::string_view oid, std::string_view arcs);
// An optional sign and decimal digits, the whole text, within the int64 range.
std::optional<std::int64_t> readInt64Text(std::string_view text);

}  // namespace snmp::traps
