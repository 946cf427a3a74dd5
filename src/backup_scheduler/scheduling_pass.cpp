// The profile rows are read into memory before any of them is worked on. Keeping the
// SELECT open while writing would hold a read snapshot across the writes, and SQLite then
// refuses the first write at once (SQLITE_BUSY_SNAPSHOT, no busy wait) whenever the
// dashboard has written in between, which is exactly when the claim matters.
#include "backup_scheduler/scheduling_pass.hpp"

#include <fmt/format.h>

#include <mutex>

#include "backup_scheduler/schedule_rules.hpp"
#include "backup_scheduler/scheduler_log.hpp"
#include "shared/profile_claim.hpp"
#include "util/strings.hpp"

namespace backup_scheduler {
namespace {

// Strips leading and trailing quote characters, single or double, from the text. Every profile
// cell passes through it, and updateProfileRunTimes runs the texts it writes through it as well.
std::string unquote(std::string_view text) { return util::trimChars(text, "'\""); }

// Reads every enabled profile, in id order, into memory and returns only after the SELECT has
// finished stepping. An id that requireInt64 rejects throws out of here, so checkSchedules' outer
// catch ends the whole pass rather than skipping one profile.
std::vector<BackupProfileSchedule> readEnabledProfiles(util::Database& db) {
  std::vector<BackupProfileSchedule> profiles;
  auto stmt = db.prepare(
      "SELECT bp.id, bp.name, bp.schedule_type, bp.schedule_time, bp.schedule_day, bp.last_run, bp.next_run "
      "FROM backup_profiles bp WHERE bp.enabled = 1 ORDER BY bp.id ASC");
  while (stmt.step()) {
    BackupProfileSchedule p;
    p.id = util::requireInt64(unquote(stmt.cellText(0)));
    p.name = unquote(stmt.cellText(1));
    p.scheduleType = unquote(stmt.cellText(2));
    p.scheduleTime = unquote(stmt.cellText(3));
    p.scheduleDay = unquote(stmt.cellText(4));
    // Only last_run is tested for NULL. next_run keeps whatever text the cell yields, and
    // checkSchedules counts "NULL" among its not-set values.
    p.lastRun = stmt.isNull(5) ? std::string() : unquote(stmt.cellText(5));
    p.nextRun = unquote(stmt.cellText(6));
    // The untrimmed stored value, kept apart from the trimmed nextRun, because the claim compares
    // it with next_run as it is stored. A quoted cell would never match its trimmed form.
    p.storedNextRun = stmt.text(6);
    profiles.push_back(std::move(p));
  }
  return profiles;
}

// A stored value the pass cannot use: it skips that profile only.
struct BadProfileRow : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A membership cell that is not an integer becomes BadProfileRow, which checkSchedules catches to
// skip just this profile while the pass goes on with the rest.
std::vector<std::int64_t> readProfileDevices(util::Database& db, std::int64_t profileId) {
  std::vector<std::int64_t> devices;
  auto stmt = db.prepare("SELECT switch_id FROM switch_profile_map WHERE profile_id = ?");
  stmt.bind(1, std::to_string(profileId));
  while (stmt.step()) {
    try {
      devices.push_back(stmt.cellInt(0));
    } catch (const std::exception&) {
      std::string shown = stmt.cellText(0);
      // Keeps the log line bounded: a 100-character cell is shown as its first 40 characters
      // followed by "...".
      if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
      throw BadProfileRow(fmt::format("device id '{}' in its membership is not a whole number", shown));
    }
  }
  return devices;
}

// A query that yields no value counts as 0, while a value requireInt64 rejects throws to the
// caller.
std::int64_t countValue(util::Database& db, std::string_view sql) {
  const auto value = db.queryValue(sql);
  return value ? util::requireInt64(*value) : 0;
}

// The claim of the trigger in progress. The stop handler's thread uses the pass's
// connection only under the mutex, and only while the pass is waiting for the dashboard
// (it clears the record under the mutex before touching the database again).
struct ClaimInProgress {
  // The pass's own connection, which releaseClaimInProgress writes through from the stop handler's
  // thread.
  util::Database* db = nullptr;
  std::int64_t profileId = 0;
  std::string profileName, claimed, expected;
  // Set by releaseClaimInProgress under claimMutex. fireDueProfile reads it after the trigger and
  // then records nothing for this run.
  bool released = false;
};
std::mutex claimMutex;
// Points at a stack object inside fireDueProfile and is non-null only while that call waits on the
// trigger; it is read and written only under claimMutex.
ClaimInProgress* claimInProgress = nullptr;

// Reads the devices, claims the row, publishes the claim, triggers the backup, then records the
// run on success or puts the claim back on failure.
void fireDueProfile(SchedulerContext& context, BackupProfileSchedule& p) {
  util::Database& db = *context.db;
  schedulerLog("INFO", "⏰ Profile '" + p.name + "' is due for backup!");
  const std::vector<std::int64_t> devices = readProfileDevices(db, p.id);
  schedulerLog("INFO", fmt::format("Profile '{}' has {} device(s) assigned", p.name, devices.size()));

  // Without devices nothing is sent, so there is nothing to claim either.
  std::optional<std::string> claimed;
  // A NULL stored next_run cannot be matched by the claim's compare, so such a profile fires
  // unclaimed, as does one without devices.
  if (!devices.empty() && p.storedNextRun) {
    const util::TimePoint now = context.clock();
    // The value the row gets when the run is recorded, so a scheduler that dies between
    // claim and record leaves the profile at its next occurrence, never stuck.
    const std::string next =
        computeProfileNextRun(p.scheduleType, p.scheduleTime, p.scheduleDay, util::formatLocal(now), now);
    // False means next_run no longer holds the value that was read, so some other writer took or
    // changed the row and this pass fires nothing. A database error here is not a BadProfileRow
    // and ends the rest of the pass.
    if (!claimProfileRun(db, p.id, *p.storedNextRun, next)) {
      schedulerLog("INFO", "Profile '" + p.name +
                               "' was started by another scheduler or changed meanwhile - not firing it again");
      return;
    }
    schedulerLog("DEBUG", fmt::format("Claimed profile {}: next_run {} -> {}", p.id, *p.storedNextRun, next));
    claimed = next;
  }

  ClaimInProgress inProgress;
  if (claimed) {
    // The record is filled in completely before it is published under the lock, so the handler
    // never sees a half-built claim.
    inProgress = ClaimInProgress{&db, p.id, p.name, *claimed, *p.storedNextRun};
    std::lock_guard lock(claimMutex);
    claimInProgress = &inProgress;
  }
  // Runs without claimMutex held, so the stop handler can take the lock and release the claim
  // while the request is waiting.
  const bool ok = context.trigger ? context.trigger(p.name, devices)
                                  : triggerProfileBackup(p.name, devices, context.triggerSettings);
  if (claimed) {
    std::lock_guard lock(claimMutex);
    // Cleared before the connection is touched again; after this point the handler can no longer
    // reach the pass's connection.
    claimInProgress = nullptr;
    // The handler has already written the old next_run back, and recording the run now would
    // overwrite it.
    if (inProgress.released) return;  // the program is stopping; the run stays due
  }
  if (ok) {
    const util::TimePoint now = context.clock();
    const std::string run = util::formatLocal(now);
    // Both times come from the moment of success, and they replace the value that was claimed.
    const std::string next = computeProfileNextRun(p.scheduleType, p.scheduleTime, p.scheduleDay, run, now);
    updateProfileRunTimes(db, p.id, run, next);
  } else {
    // Puts the value back only if the row still holds the claimed value, so an edit the dashboard
    // made during the request is kept.
    if (claimed) releaseProfileClaim(db, p.id, *claimed, *p.storedNextRun);
    schedulerLog("ERROR", "Failed to trigger backup for profile '" + p.name + "'");
  }
}

}  // namespace

void updateProfileRunTimes(util::Database& db, std::int64_t profileId, std::string_view lastRun,
                           std::string_view nextRun) {
  const std::string last = unquote(lastRun);
  const std::string next = unquote(nextRun);
  // Both catch branches log and swallow the error, so the caller cannot tell whether the row was
  // written.
  try {
    db.execute("UPDATE backup_profiles SET last_run = ?, next_run = ? WHERE id = ?",
               {last, next, std::to_string(profileId)});
    schedulerLog("INFO", fmt::format("Updated profile {}: last_run={}, next_run={}", profileId, last, next));
  } catch (const std::exception& e) {
    schedulerLog("ERROR", fmt::format("Failed to update profile {} run times: {}", profileId, e.what()));
  } catch (...) {
    schedulerLog("ERROR", fmt::format("Failed to update profile {} run times: unknown error", profileId));
  }
}

bool claimProfileRun(util::Database& db, std::int64_t profileId, std::string_view expected, std::string_view claimed) {
  return shared::claimProfileRun(db, profileId, expected, claimed);
}

void releaseProfileClaim(util::Database& db, std::int64_t profileId, std::string_view claimed,
                         std::string_view expected) {
  // Only std::exception is caught here; whatever shared::releaseProfileClaim throws is logged, not
  // passed on.
  try {
    shared::releaseProfileClaim(db, profileId, claimed, expected);
  } catch (const std::exception& e) {
    schedulerLog("ERROR", fmt::format("Failed to restore next_run of profile {}: {}", profileId, e.what()));
  }
}

// Returns false when no trigger is in progress or the claim was already put back, so a second stop
// signal writes nothing. The catch-all also covers a failure of the lock itself.
bool releaseClaimInProgress() {
  try {
    std::lock_guard lock(claimMutex);
    if (!claimInProgress || claimInProgress->released) return false;
    ClaimInProgress& c = *claimInProgress;
    // Writes through the pass's connection from this thread, which is allowed only because the
    // pass sits inside the trigger between publishing and clearing the record.
    releaseProfileClaim(*c.db, c.profileId, c.claimed, c.expected);
    c.released = true;
    schedulerLog("WARN", fmt::format("Stopped while triggering profile '{}' - next_run put back to {}", c.profileName,
                                     c.expected));
    return true;
  } catch (...) {
    return false;
  }
}

void checkSchedules(SchedulerContext& context) {
  try {
    // Thrown into the outer catch, so a missing or closed connection is logged like any other
    // error instead of leaving the function.
    if (!context.db || !context.db->isOpen()) throw std::runtime_error("database not open");
    util::Database& db = *context.db;
    schedulerLog("DEBUG", "Checking backup schedules...");
    const std::int64_t total = countValue(db, "SELECT COUNT(*) FROM backup_profiles");
    const std::int64_t enabled = countValue(db, "SELECT COUNT(*) FROM backup_profiles WHERE enabled = 1");
    schedulerLog("DEBUG", fmt::format("Found {} enabled profiles (out of {} total)", enabled, total));
    // Returns before readEnabledProfiles, so a table with no enabled profiles costs only the two
    // counts.
    if (enabled == 0) {
      schedulerLog("DEBUG", "No enabled profiles found - nothing to schedule");
      return;
    }

    std::vector<BackupProfileSchedule> profiles = readEnabledProfiles(db);
    for (BackupProfileSchedule& p : profiles) {
      schedulerLog("DEBUG", fmt::format("Profile '{}' (ID:{}): type={}, time={}, day={}, next_run={}", p.name, p.id,
                                        p.scheduleType, p.scheduleTime, p.scheduleDay, p.nextRun));
      const bool notSet = p.nextRun.empty() || p.nextRun == "TBD" || p.nextRun == "NULL";
      // Past due is checked only for values that are set. Both cases go on to recompute the next
      // run from the last run.
      const bool pastDue = !notSet && isProfilePastDue(p.nextRun, context.clock());
      if (notSet || pastDue) {
        if (pastDue)
          schedulerLog("INFO", "Profile '" + p.name + "' next_run (" + p.nextRun + ") is past due - recalculating");
        const std::string next =
            computeProfileNextRun(p.scheduleType, p.scheduleTime, p.scheduleDay, p.lastRun, context.clock());
        updateProfileRunTimes(db, p.id, p.lastRun, next);
        schedulerLog("INFO", "Calculated next_run for profile '" + p.name + "': " + next);
        p.nextRun = next;
        // Both copies now hold the value just written, so the same pass can fire the profile at
        // once and the claim expects exactly that value.
        p.storedNextRun = next;
      }
      if (!isProfileDue(p.nextRun, context.clock())) continue;
      try {
        fireDueProfile(context, p);
      } catch (const BadProfileRow& e) {
        schedulerLog("WARN", "Skipping profile '" + p.name + "': " + e.what());
      }
    }
  } catch (const std::exception& e) {
    schedulerLog("ERROR", std::string("Error in checkSchedules: ") + e.what());
    schedulerLog("ERROR", "Stack trace: ");
  } catch (...) {
    schedulerLog("ERROR", "Error in checkSchedules: unknown error");
    schedulerLog("ERROR", "Stack trace: ");
  }
}

}  // namespace backup_scheduler
