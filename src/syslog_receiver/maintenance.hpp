// Database maintenance on the receiver's connection: a passive WAL checkpoint, the clean-up
// of messages older than the retention period (then VACUUM), ANALYZE, and a count and size
// report. Each holds the database object's lock for its whole run and reports its own
// database errors; none throws a database error.
//
// The clean-up deletes old rows of the receiver's layout of syslog_statistics (a `date`
// column) and leaves the dashboard's key/value layout alone, which its own threads keep.
#pragma once

#include <cstdint>

#include "syslog_receiver/syslog_database.hpp"
#include "util/time_format.hpp"

namespace syslog_receiver {

struct SyslogDatabaseStats {
  std::int64_t messageCount = 0;
  std::int64_t sizeKb = 0;
};

void checkpointWal(SyslogDatabase& db);
// Messages found and deleted; 0 when none or on failure. `now` is for tests.
std::int64_t cleanupOldMessages(SyslogDatabase& db, std::int64_t retentionDays,
                                util::TimePoint now = util::SystemClock::now());
void optimizeSyslogDatabase(SyslogDatabase& db);
SyslogDatabaseStats getSyslogDatabaseStats(SyslogDatabase& db);

}  // namespace syslog_receiver
