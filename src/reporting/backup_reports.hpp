// The three backup report documents behind the dashboard, the reports page and the restore
// insights page, each over a span of recent days.
//
//   getBackupDashboardStats(days): {"success":true,"deviceTypes","statusCounts","configChanges",
//       "backupsPerDevice","backupFailures","timeline","stats"}; window formed here in local
//       time from one clock reading.
//   getBackupReports(days): {"summary","history","deviceStatus","configChanges",
//       "backupCoverage","compliance","success":true}.
//   getRestoreInsights(days): {"summary","history","deviceActivity","targetDistribution",
//       "recentRestores","hourlyDistribution","success":true}.
//
// Stored timestamps are local time, so every window is local time too (windows the database
// forms use datetime('now', 'localtime', ...)). A query that fails empties its own section
// and nothing else; any other failure (the span out of range, a cell that is not a number)
// gives {"success":false,"error":...}. Spans beyond kMaxReportDays are refused.
// Read-only, through the calling thread's connection; nothing kept between calls;
// thread-safe. Never throw.
#pragma once

#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace reporting {

util::Json getBackupDashboardStats(double days);
util::Json getBackupReports(double days);
util::Json getRestoreInsights(double days);

// The same with the clock given, for tests.
util::Json getBackupDashboardStatsAt(double days, util::TimePoint now);
util::Json getBackupReportsAt(double days, util::TimePoint now);
util::Json getRestoreInsightsAt(double days, util::TimePoint now);

}  // namespace reporting
