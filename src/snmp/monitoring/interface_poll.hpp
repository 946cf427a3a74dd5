// The interface table of one device: descriptions, types, speeds, addresses, statuses and
// aliases refreshed in the store, and one traffic sample per active interface.
//
// Contract: all requests are sequential over the poll's target: ifNumber.0 and the ifEntry
// walk (5000 ms, once each), then per interface ifHighSpeed, ifAlias (5000 ms) and one GET of
// the counters (2000 ms). The counter GET asks ifHCInOctets/ifHCOutOctets beside the six
// 32-bit counters; where the device answers them as Counter64 they are stored in place of the
// 32-bit octet counters, so fast interfaces do not wrap between samples. Returns false when
// the count or the walk fails (nothing stored), true otherwise. A Counter64 above the signed
// 64-bit range in the count, a status column or a counter throws std::out_of_range; rows
// stored before stay. Store failures are the store's own. No console lines. Thread-safe.
#pragma once

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

inline constexpr std::int64_t kInterfaceTableTimeoutMs = 5000;
inline constexpr std::int64_t kTrafficTimeoutMs = 2000;

bool pollInterfaces(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& row);
bool pollInterfaces(SnmpPoller& poller, const util::Json& row);

// A counter varbind as a signed 64-bit number (0 for what is not a decimal number).
std::int64_t snmpValueToCounter(const VarBind& varBind);
// An ifAdminStatus (admin = true) or ifOperStatus value as its status number, 0 when none.
std::int64_t interfaceStatusNumber(const SnmpValue& value, bool admin);

}  // namespace snmp::monitoring
