// The MAC address forwarding table of one monitored device, read on demand and stored in
// place of the device's earlier table, each entry named after the stored interface of its
// ifIndex.
//
// Contract: returns the number of entries the device reported (0 when the query failed or
// the table was empty; in both cases the stored table is left as it was and one line goes to
// the discovery debug log). Version 3 is used only when the row says "v3" or "3" and names a
// user, with the row's own v3 settings; otherwise version 2c with the poll community rule
// (the poller-wide community read from one settings snapshot). A row without `ip`,
// `snmp_port`, `id`, `name` or `snmp_community` throws RowKeyError before any request; a
// database error of the interface read reaches the caller. No console lines of its own.
// Blocks its caller while the walks run (10 s per request, two attempts). Thread-safe.
#pragma once

#include <cstdint>

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

inline constexpr std::int64_t kMacTableTimeoutMs = 10000;

std::int64_t pollMacTable(SnmpPoller& poller, const util::Json& device);
std::int64_t pollMacTable(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& device,
                          std::int64_t timeoutMs = kMacTableTimeoutMs);

// The v3 level of a device row as the MAC table poll reads it: an unknown word means
// noAuthNoPriv (its protocols are read with authProtocolOrNone and privProtocolOrNone).
SnmpSecurityLevel macPollSecurityLevel(const std::string& word);

}  // namespace snmp::monitoring
