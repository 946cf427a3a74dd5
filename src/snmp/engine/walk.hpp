// Subtree walks: every object below a root OID, as one SnmpResult.
//
// Contract: `snmpWalk` (version 2c) and `snmpV3Walk` walk with GETBULK (non-repeaters 0,
// max-repetitions 25) from the last OID received; they stop at the first varbind outside
// the root or carrying noSuchObject/noSuchInstance/endOfMibView, when an answer does not
// advance the OID, after `maxRequests` requests or once 120 s have passed. A version 2c
// walk fails only when its first request fails; a version 3 walk repeats a failed request
// up to three times in a row and then falls back to GETNEXT (`snmpV3WalkGetNext`, 60 s from
// the walk's start). The options go unchanged to every request. Nothing is thrown; a walk
// may succeed with a partial list. Thread-safe; no state survives a call.
#pragma once

#include <chrono>
#include <string>

#include "snmp/engine/records.hpp"

namespace snmp {

SnmpResult snmpWalk(const std::string& host, const std::string& community, const Oid& root, const SnmpOptions& options,
                    std::int64_t maxRequests);
SnmpResult snmpV3Walk(const std::string& host, const SnmpV3Credentials& credentials, const Oid& root,
                      const SnmpOptions& options, std::int64_t maxRequests);
// The GETNEXT walk from `start` (also the root of its inside test); `walkStart` is when the
// calling walk began, which its time limit and responseTimeMs count from.
SnmpResult snmpV3WalkGetNext(const std::string& host, const SnmpV3Credentials& credentials, const Oid& start,
                             const SnmpOptions& options, std::int64_t maxRequests,
                             std::chrono::steady_clock::time_point walkStart);

}  // namespace snmp
