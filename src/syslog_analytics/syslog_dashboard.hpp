// The syslog dashboard behind GET /api/syslog-dashboard: totals, the current message rate,
// severity counts, the ten busiest subsystems and devices, message and severity series, the
// day counters and the number of security messages over a window of `days`.
//
// Contract: computeSyslogDashboard never throws and prints nothing; a failing statement or a
// list count that is not an integer gives {"success":false,"error":...}. Lists, totals and
// series come from the summary tables the statistics threads keep; only the 60-second rate
// and the security count read syslog_messages, both bounded by time. Windows are local time
// like the stored texts (windows.hpp). The window is whole hours: days × 24 truncated; up to
// 72 hours the series have one point per hour, beyond that one per day; from 168 hours the
// total is the all-time count. getSyslogDashboardCached serves documents from a 60-second
// cache keyed by the days' real-number text (7 and 7.0 share an entry). Thread-safe with one
// connection per thread.
#pragma once

#include <string>

#include "syslog_analytics/result_cache.hpp"
#include "util/database.hpp"
#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace syslog_analytics {

util::Json computeSyslogDashboard(util::Database& db, double days, util::TimePoint now);
util::Json computeSyslogDashboard(double days);  // this thread's switches.db, the clock's now

// The first IPv4 address of this host's name that is not a loopback address, else
// "127.0.0.1". Never fails.
std::string getLocalIpAddress();

// The process's dashboard cache ("[SYSLOG DASHBOARD CACHE]" lines).
ResultCache& syslogDashboardCache();
SharedDocument getSyslogDashboardCached(double days);

// The dashboard's device label: the name, else the address; more than 25 bytes become the
// first 22 (never splitting a UTF-8 character) and "...".
std::string dashboardDeviceLabel(const std::string& label);

}  // namespace syslog_analytics
