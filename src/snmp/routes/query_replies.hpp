// The answers of the ad-hoc SNMP requests a user sends from the SNMP pages: a connection
// test, a GET of one OID with typed values, a GET of a list of OIDs and a subtree walk.
//
// Contract: each function takes the raw request body, reads its keys as required keys
// (a missing key fails with "key not found: <key>", a value of another kind takes the
// default) and runs the request on the calling thread with the route's fixed options
// (query-oid 3000 ms x 1, get 5000 ms x 2, walk 10000 ms x 2 with at most 500 rounds; the
// test 3000 ms x 1). SNMP failures come back as success false with the engine's text; any
// other error as {"success": false, "error": message}. Nothing throws. Thread-safe.
#pragma once

#include <string_view>

#include "snmp/engine/value.hpp"
#include "util/json_fwd.hpp"

namespace snmp::routes {

// The JSON form of a value in the typed answer of query-oid.
util::Json typedValue(const SnmpValue& value);

util::Json connectionTestReply(std::string_view body);  // POST /api/snmp/test
util::Json queryOidReply(std::string_view body);        // POST /api/snmp/query-oid
util::Json getOidsReply(std::string_view body);         // POST /api/snmp/get
util::Json walkReply(std::string_view body);            // POST /api/snmp/walk

}  // namespace snmp::routes
