// The reachability test of every device poll: one GET of the system group decides "online"
// or "offline", and on an answer stores description, name, location, contact, uptime and
// vendor. parseVendorName reads a stored vendor word back into its enumeration.
//
// Contract: pollSystemInfo sends one request (2000 ms, a single attempt) over the poll's
// target, stores the answer time whether or not an answer came, and returns whether the
// device answered. A version 3 device without any user name sends nothing and goes offline
// with "SNMPv3 username not configured". Store failures are the store's own (its console
// line); a row without `id`, `ip`, `snmp_port` (or `snmp_community` on version 2c) throws
// RowKeyError before anything is stored. No console lines of its own. Thread-safe.
#pragma once

#include <string>

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

inline constexpr std::int64_t kSystemInfoTimeoutMs = 2000;

bool pollSystemInfo(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& row);
bool pollSystemInfo(SnmpPoller& poller, const util::Json& row);

SnmpVendor parseVendorName(const std::string& text);

}  // namespace snmp::monitoring
