// Syslog upkeep on demand from the settings page: deleting the messages older than the
// retention period now, and counting the statistics and summary tables anew from the
// stored messages.
//
// Message timestamps are local time (the receiver stores them so), so the age bounds are
// computed from local time too. Each change runs in one transaction: a failure halfway
// leaves the messages and the statistics as they were, never a summary table emptied and
// not refilled. The clean-up opens its own connection (WAL, waiting up to 60 s for a
// locked database, since the receiver inserts at the same time), then checkpoints the log
// and optimises; the rebuild runs on the calling thread's switches.db connection.
//
// The replies never throw: errors print the route's "[ERROR] ..." line and answer
// {"success":false,"error":...}. Thread-safe.
#pragma once

#include "util/json_fwd.hpp"

namespace settings {

// POST /api/syslog-retention/cleanup-now
util::Json cleanupNowReply();
// POST /api/syslog/populate-statistics
util::Json populateStatisticsReply();

}  // namespace settings
