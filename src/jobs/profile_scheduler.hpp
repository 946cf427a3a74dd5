// The dashboard's own backup-profile scheduler thread: once a cycle it repairs missing or
// stale next runs, fires the profiles that are due through the dashboard's backup start
// route (over HTTP, with the service token), and advances or closes each profile it fired.
//
// A due profile is claimed before it is fired ("UPDATE ... WHERE id = ? AND next_run = <the
// value read>"), so this thread and the backup-scheduler program never both fire one run;
// when the start route does not accept the request, the claim is put back and a later
// cycle inside the profile's five-minute window tries again.
//
// The clock, the pauses, the database and the dashboard address are options, so tests run
// cycles without waiting minutes. The thread owns its own connection. Nothing here throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/database.hpp"
#include "util/time_format.hpp"

namespace jobs {

struct ProfileSchedulerOptions {
  std::string dbPath;                                    // switches.db; empty: core::getDbPath()
  std::string dashboardUrl;                              // no trailing slash
  std::function<std::string()> token;                    // the service token
  std::function<util::TimePoint()> clock;                // local wall clock
  // Waits the given time; false ends the thread (a stop was requested).
  std::function<bool(std::stop_token, std::chrono::milliseconds)> pause;
  std::chrono::milliseconds startDelay{5000};
  std::chrono::milliseconds cycleInterval{60000};
  int httpTimeoutMs = 30000;
};

// The dashboard's settings: the database of core::getDbPath() (looked up when the thread
// opens it), shared::dashboardUrl(), the token file of the data folder, the system clock,
// waits that wake on a stop request, and VELMORA_SCHEDULER_INTERVAL_SECONDS (default 60) between cycles.
ProfileSchedulerOptions defaultProfileSchedulerOptions();

// Posts the profile's devices to the backup start route. True when the route accepted the
// request ("success" true) or there was nothing to send (no devices); false otherwise.
bool executeScheduledBackup(std::int64_t profileId, const std::string& profileName,
                            const std::vector<std::int64_t>& deviceIds, const ProfileSchedulerOptions& options);

// One cycle over the enabled profiles on the given connection. Never throws.
void runProfileSchedulerCycle(util::Database& db, const ProfileSchedulerOptions& options);

// The thread body with the given options: opens its connection, then cycles until `pause`
// returns false. A stop requested during a cycle ends the thread after that cycle.
void runProfileScheduler(std::stop_token stop, const ProfileSchedulerOptions& options);

// The dashboard's task body: the default options, until a stop is requested.
void backupSchedulerThread(std::stop_token stop);

}  // namespace jobs
