// The syslog analysis behind GET /api/syslog-analysis: over the messages of the last `hours`
// hours, a summary with a health score and the devices that need attention, insights, the
// latest errors (correlations), flapping interfaces, top errors, the most active devices,
// recurring patterns and anomalies, in one document whose nine keys stand in that order:
// success, stats, insights, correlations, flapping, topErrors, activeDevices, patterns,
// anomalies.
//
// Contract: computeSyslogAnalysis never throws; any failure (a statement that cannot run,
// a value that cannot be built) drops everything built so far and gives
// {"success":false,"error":<message>}. It prints its entry, time, total, error and
// active-device lines with the "[SYSLOG ANALYSIS]" tag. Counts that are not integers read 0.
// Every window start is local time like the stored texts (windows.hpp) and bound, never
// pasted. It only reads; it runs one statement after another, not one transaction, so
// counts may stem from slightly different moments (the health score stays within 0..100).
//
// syslogAnalysisReply is the route's builder: it prints the request lines, refuses a window
// outside 0..kMaxAnalysisHours with a clear error (before the cache, so refusals cost
// nothing and take no cache entry), and otherwise answers from the 60-second analysis cache
// ("[SYSLOG ANALYSIS CACHE]" lines, keyed by the hours). Thread-safe with one connection per
// thread; the cache has its own lock.
#pragma once

#include <cstdint>
#include <string>

#include "syslog_analytics/result_cache.hpp"
#include "util/database.hpp"
#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace syslog_analytics {

// The longest window a request may ask for (about 114 years: every stored message).
inline constexpr std::int64_t kMaxAnalysisHours = 1000000;

util::Json computeSyslogAnalysis(util::Database& db, std::int64_t hours, util::TimePoint now);
util::Json computeSyslogAnalysis(std::int64_t hours);  // this thread's switches.db, the clock's now

// The process's analysis cache.
ResultCache& syslogAnalysisCache();
SharedDocument getSyslogAnalysisCached(std::int64_t hours);

// The route's answer for the request's hours (24 when the parameter is absent or no integer).
SharedDocument syslogAnalysisReply(std::int64_t hours);

// The console lines the route prints as a request arrives, before its session is checked.
void printSyslogAnalysisRequestBanner(util::TimePoint now);

}  // namespace syslog_analytics
