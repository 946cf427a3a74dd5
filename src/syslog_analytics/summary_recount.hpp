// The recounts that put the syslog summary tables right after messages were deleted or the
// counters drifted, shared by the statistics threads and the settings routes (manual
// clean-up, "populate statistics"). Neither opens a transaction: callers run them inside
// their own so that readers never see a summary emptied half-way. Both throw util::DbError.
#pragma once

#include "util/database.hpp"

namespace syslog_analytics {

// Every counter the triggers keep and both summaries, recounted from syslog_messages.
void recountSyslogSummaries(util::Database& db);

// After messages were deleted: the total, the device rows of addresses with no message left
// and their count, and the severity summary. Devices that keep messages keep their counts.
void recountAfterDelete(util::Database& db);

}  // namespace syslog_analytics
