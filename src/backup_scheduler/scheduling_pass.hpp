// One scheduling pass over the enabled backup profiles: repair missing or stale next runs,
// fire the profiles that are due through the dashboard, and record the runs it accepted.
//
// A due profile is claimed before it is fired: its next_run is moved on with
// "UPDATE ... WHERE id = ? AND next_run = <the value read>", so when the dashboard's own
// scheduler thread (or a second copy of this program) sees the same due run, only one of
// them wins the row and fires. When the dashboard does not accept the request, the claimed
// value is put back (again only if nobody changed it meanwhile), so the run is retried by
// the passes that still fall inside its five-minute window. A stop signal during the
// request puts the claim back as well (releaseClaimInProgress).
//
// The pass uses one connection that belongs to the calling thread, catches and logs every
// error of its own, and never throws. Not thread-safe (one pass at a time per connection).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup_scheduler/backup_trigger.hpp"
#include "util/database.hpp"
#include "util/time_format.hpp"

namespace backup_scheduler {

// A profile as the pass reads it: every cell as text with leading and trailing quotes
// removed; a NULL next_run reads "NULL" (treated as not set), a NULL last_run reads as
// the empty text (a once-profile that has never run).
struct BackupProfileSchedule {
  std::int64_t id = 0;
  std::string name;
  std::string scheduleType;
  std::string scheduleTime;
  std::string scheduleDay;
  std::string lastRun;
  std::string nextRun;
  std::optional<std::string> storedNextRun;  // next_run exactly as stored; nullopt for NULL
};

using TriggerFunction = std::function<bool(std::string_view name, const std::vector<std::int64_t>& devices)>;

struct SchedulerContext {
  util::Database* db = nullptr;
  std::function<util::TimePoint()> clock = [] { return util::SystemClock::now(); };
  TriggerFunction trigger;  // empty: triggerProfileBackup with triggerSettings
  TriggerSettings triggerSettings;
};

void checkSchedules(SchedulerContext& context);

// Writes both run-time texts (leading and trailing quotes removed) into the profile's row.
// Never throws; a failure is logged.
void updateProfileRunTimes(util::Database& db, std::int64_t profileId, std::string_view lastRun,
                           std::string_view nextRun);

// Moves next_run from `expected` to `claimed` only when it still holds `expected`; true
// when this caller won the row. Throws util::DbError when the database fails.
bool claimProfileRun(util::Database& db, std::int64_t profileId, std::string_view expected, std::string_view claimed);
// Puts `expected` back when next_run still holds `claimed`. Never throws; a failure is logged.
void releaseProfileClaim(util::Database& db, std::int64_t profileId, std::string_view claimed,
                         std::string_view expected);

// For the stop-signal handler: puts back the claim of the trigger in progress, if any, so
// a stop during the request leaves the run due for the next start instead of lost. The
// pass that made the claim records nothing for it afterwards. True when a claim was put
// back. Safe to call from another thread than the pass's; never throws.
bool releaseClaimInProgress();

}  // namespace backup_scheduler
