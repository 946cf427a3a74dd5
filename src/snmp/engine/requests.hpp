// GET, GETNEXT and GETBULK requests, version 2c with a community and version 3 with USM.
//
// Contract: each call builds and encodes one request (one request-id, for version 3 one
// msgID and one salt), sends the same bytes on each of `options.retries` attempts with a
// 100 ms pause after a failed one, waits `options.timeoutMs` per attempt, and returns an
// SnmpResult; nothing is thrown for an SNMP, network or resource failure. An answer that is
// received ends the call whatever it says: only failed exchanges are repeated.
//
// Version 3 takes the agent's engine from the cache or discovers it (one exchange), takes
// the user's keys from the key cache, and accepts an answer only when its msgID and
// request-id match and, at authNoPriv and authPriv, its digest checks out (at authPriv it
// must also be encrypted). A Report becomes an error naming its counter; a time-window or
// unknown-engine Report refreshes the engine and the request is sent once more. A request
// whose security level cannot be honoured (no password, no protocol, a cipher failure) is
// refused before anything is sent.
//
// Safe to call from many threads at once; each call has its own sockets.
#pragma once

#include <string>
#include <vector>

#include "snmp/engine/records.hpp"

namespace snmp {

SnmpResult snmpGet(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                   const SnmpOptions& options);
SnmpResult snmpGetNext(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                       const SnmpOptions& options);
SnmpResult snmpGetBulk(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                       std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options);

SnmpResult snmpV3Get(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                     const SnmpOptions& options);
SnmpResult snmpV3GetNext(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                         const SnmpOptions& options);
SnmpResult snmpV3GetBulk(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                         std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options);

// Why a set of credentials cannot be used at its security level, or "" when it can.
std::string credentialsProblem(const SnmpV3Credentials& credentials);

}  // namespace snmp
