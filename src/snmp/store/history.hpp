// Counts of the SNMP overview and the per-device history series of the charts.
//
// Contract: a window of h hours is the SQLite modifier "-h hours" with h clamped to
// 1..8784, and every series reads the rows with timestamp >= datetime('now', modifier),
// oldest first, with no row limit. Every timestamp in a series is UTC, the closing point of
// an offline device included. Each query holds the store's lock while it reads; the series
// print their line and return what they read on an error; getSnmpStats lets the error
// reach its caller. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::store {

// total_devices, online, offline (offline + unknown), errors, active_alerts.
util::Json getSnmpStats(SnmpDatabase& store);
std::string hoursModifier(std::int64_t hours);
// ifIndex > 0: that interface alone; else all interfaces, or only uplinks.
std::vector<util::Json> getTrafficHistory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t ifIndex,
                                          std::int64_t hours, bool uplinksOnly);
std::vector<util::Json> getUptimeHistory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t hours);
std::vector<util::Json> getCpuHistory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t hours);
// One point per sample time: used, free (-1 when missing) and percent (-1 when not computable).
std::vector<util::Json> getMemoryHistory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t hours);
// Chart points from uptime samples; an offline device gets a closing point at nowUtc
// (the current UTC time when empty).
std::vector<util::Json> buildUptimeSeries(const std::vector<util::Json>& samples, const std::string& status,
                                          const std::string& nowUtc = "");

}  // namespace snmp::store
