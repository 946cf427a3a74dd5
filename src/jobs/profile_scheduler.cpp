// Times in the profile queries are bound from the thread's clock (local time text) instead
// of SQLite's datetime('now', 'localtime'), so that one cycle uses one instant throughout
// and tests can set it. The rows of each query are read into memory before anything is
// written: an open SELECT would pin a read snapshot, and SQLite refuses a write from a stale
// snapshot at once (no busy wait) whenever the scheduler program wrote in between.
#include "jobs/profile_scheduler.hpp"

#include <httplib.h>


#include "core/paths.hpp"
#include "jobs/profile_schedule.hpp"
#include "shared/data_folder.hpp"
#include "shared/dashboard_client.hpp"
#include "shared/profile_claim.hpp"
#include "shared/service_token.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/stop_wait.hpp"
#include "util/strings.hpp"

namespace jobs {
namespace {
using util::consoleLine;

// One due or repair candidate. The display fields are trimmed cell texts, while storedNextRun
// keeps next_run untrimmed.
struct DueProfile {
  std::int64_t id = 0;
  std::string name, type, time, day, nextRun;
  std::string storedNextRun;  // exactly as stored, for the claim
};

std::string cell(const util::Statement& stmt, int index) { return util::trimBlank(stmt.cellText(index)); }

// Uses the server's own reason phrase when it sent one, else a fixed phrase for a few common
// statuses. Other statuses give "", and the log line then shows the number alone.
std::string reasonOf(const httplib::Response& res) {
  if (!res.reason.empty()) return res.reason;
  switch (res.status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

// Recomputes next_run for enabled profiles whose value is missing, 'TBD', or more than five
// minutes before now, which is just past the window dueProfiles fires in. A run missed by more
// than five minutes therefore moves to its next time instead of firing late. Text that SQLite's
// datetime() cannot read, such as 'Completed', gives NULL and is not matched.
void repairNextRuns(util::Database& db, const std::string& nowText, util::TimePoint now) {
  std::vector<DueProfile> rows;
  {
    auto stmt = db.prepare(
        "SELECT id, name, schedule_type, schedule_time, schedule_day, next_run FROM backup_profiles "
        "WHERE enabled = 1 AND ( next_run = 'TBD' OR next_run = '' OR next_run IS NULL OR "
        "datetime(next_run) < datetime(?, '-5 minutes') )");
    stmt.bind(1, nowText);
    while (stmt.step())
      rows.push_back({stmt.cellInt(0), cell(stmt, 1), cell(stmt, 2), cell(stmt, 3), cell(stmt, 4), cell(stmt, 5), {}});
  }
  for (const auto& p : rows) {
    const std::string next = calculateNextRunAt(p.type, p.time, p.day, now);
    // An empty result leaves the row as it was, so the same profile is picked up again in every
    // cycle.
    if (next.empty()) continue;
    db.execute("UPDATE backup_profiles SET next_run = ? WHERE id = ?", {next, p.id});
    consoleLine("[Scheduler] Updated next_run for profile '" + p.name + "' (" + std::to_string(p.id) +
                "): " + p.nextRun + " -> " + next);
  }
}

void listProfiles(util::Database& db) {
  auto stmt = db.prepare("SELECT id, name, schedule_type, schedule_time, next_run FROM backup_profiles WHERE enabled = 1");
  while (stmt.step())
    consoleLine("[Scheduler] Profile: id=" + cell(stmt, 0) + " name='" + cell(stmt, 1) + "' type=" + cell(stmt, 2) +
                " time=" + cell(stmt, 3) + " next_run=" + cell(stmt, 4));
}

// Profiles due now: next_run lies in the five minutes up to now, both ends included.
std::vector<DueProfile> dueProfiles(util::Database& db, const std::string& nowText) {
  std::vector<DueProfile> rows;
  auto stmt = db.prepare(
      "SELECT id, name, schedule_type, schedule_time, schedule_day, next_run FROM backup_profiles "
      "WHERE enabled = 1 AND next_run != 'TBD' AND next_run != '' AND next_run != 'Completed' "
      "AND next_run IS NOT NULL AND datetime(next_run) <= datetime(?) "
      "AND datetime(next_run) >= datetime(?, '-5 minutes')");
  stmt.bind(1, nowText).bind(2, nowText);
  while (stmt.step())
    rows.push_back({stmt.cellInt(0), cell(stmt, 1), cell(stmt, 2), cell(stmt, 3), cell(stmt, 4), cell(stmt, 5),
                    stmt.text(5).value_or("")});
  return rows;
}

// Returns the profile's devices that are not marked for exclusion. The backup_options JSON is
// matched as text, in two spellings that differ by one space after the colon.
std::vector<std::int64_t> includedDevices(util::Database& db, std::int64_t profileId) {
  std::vector<std::int64_t> ids;
  auto stmt = db.prepare(
      "SELECT spm.switch_id FROM switch_profile_map spm JOIN switches s ON s.id = spm.switch_id "
      "WHERE spm.profile_id = ? AND (s.backup_options IS NULL OR "
      "(s.backup_options NOT LIKE '%\"exclude_from_backup\":true%' AND "
      "s.backup_options NOT LIKE '%\"exclude_from_backup\": true%'))");
  stmt.bind(1, profileId);
  while (stmt.step()) ids.push_back(stmt.cellInt(0));
  return ids;
}

void runDueProfile(util::Database& db, const DueProfile& p, const std::string& nowText,
                   const ProfileSchedulerOptions& options) {
  consoleLine("[Scheduler] Profile '" + p.name + "' is due! (scheduled: " + p.nextRun + ", current: " + nowText + ")");
  // The type is compared in lower case, so "Once" also completes and disables the profile.
  const bool once = util::toLower(p.type) == "once";
  // Claim with the value the row gets when the run is recorded, computed a second past now
  // so that it always differs from the due time just read.
  const std::string claimed =
      once ? "Completed" : calculateNextRunAt(p.type, p.time, p.day, options.clock() + std::chrono::seconds(1));
  // Example: a daily 08:00 profile read as due at 08:00:00, with the clock at 08:00:00, claims
  // tomorrow's 08:00, because one second later today's 08:00 is already past. A false claim means
  // next_run no longer holds the value read.
  if (!shared::claimProfileRun(db, p.id, p.storedNextRun, claimed)) {
    consoleLine("[Scheduler] Profile '" + p.name + "' was already started by another scheduler - skipping");
    return;
  }
  bool started = false;
  try {
    started = executeScheduledBackup(p.id, p.name, includedDevices(db, p.id), options);
  } catch (...) {
    shared::releaseProfileClaim(db, p.id, claimed, p.storedNextRun);
    throw;
  }
  // A refused start restores the due value. Later cycles retry it while that value stays inside
  // the five-minute window; after that, repairNextRuns moves it on.
  if (!started) {
    shared::releaseProfileClaim(db, p.id, claimed, p.storedNextRun);
    consoleLine("[Scheduler] ⚠ Backup not started for profile '" + p.name + "' - it stays due and is tried again");
    return;
  }
  if (once) {
    db.execute("UPDATE backup_profiles SET last_run = ?, next_run = 'Completed', enabled = 0 WHERE id = ?",
               {nowText, p.id});
    consoleLine("[Scheduler] ✓ One-time profile '" + p.name + "' completed and disabled");
  } else {
    // The next run is computed again from the clock, one second ahead, rather than reusing the
    // claimed value.
    const std::string next = calculateNextRunAt(p.type, p.time, p.day, options.clock() + std::chrono::seconds(1));
    db.execute("UPDATE backup_profiles SET last_run = ?, next_run = ? WHERE id = ?", {nowText, next, p.id});
    consoleLine("[Scheduler] ✓ Profile '" + p.name + "' next run: " + next);
  }
}

}  // namespace

// options.token is a function, so the token file is loaded, or created, on every request rather
// than once.
ProfileSchedulerOptions defaultProfileSchedulerOptions() {
  ProfileSchedulerOptions options;
  options.dashboardUrl = shared::dashboardUrl();
  options.token = [] { return shared::loadOrCreateServiceToken(shared::dataFolder()); };
  options.clock = [] { return util::SystemClock::now(); };
  options.pause = util::waitUnlessStopped;
  const int seconds = shared::envInt("VELMORA_SCHEDULER_INTERVAL_SECONDS", 60);
  // A zero or negative interval falls back to 60 seconds.
  options.cycleInterval = std::chrono::seconds(seconds > 0 ? seconds : 60);
  return options;
}

bool executeScheduledBackup(std::int64_t profileId, const std::string& profileName,
                            const std::vector<std::int64_t>& deviceIds, const ProfileSchedulerOptions& options) {
  try {
    consoleLine("[Scheduler] Executing backup for profile: " + profileName + " (ID: " + std::to_string(profileId) +
                ")");
    // No devices still counts as a start, so the profile advances, and a one-time profile
    // completes, without any request.
    if (deviceIds.empty()) {
      consoleLine("[Scheduler] ⚠ No devices assigned to profile: " + profileName);
      return true;
    }
    const auto client = shared::makeDashboardClient(
        options.dashboardUrl, shared::sameTimeLimits(std::chrono::milliseconds(options.httpTimeoutMs)));
    util::Json body = util::Json::object();
    body["device_ids"] = deviceIds;
    body["profile_id"] = profileId;
    // Without a token function the header is sent empty.
    const httplib::Headers headers = {{shared::kServiceTokenHeader, options.token ? options.token() : std::string()}};
    consoleLine("[Scheduler] Calling backup API: " + options.dashboardUrl + "/api/backup/start-orv");
    auto result = client->Post("/api/backup/start-orv", headers, util::dumpJson(body), "application/json");
    // A transport failure, such as no connection or a timeout, is thrown here and ends as false in
    // the catch.
    if (!result) throw std::runtime_error("request failed: " + httplib::to_string(result.error()));
    const util::Json reply = util::parseJsonOrNull(result->body);
    // A body that is not a JSON object, or a success that is not the boolean true, is refused even
    // with status 200.
    const bool accepted = result->status == 200 && reply.is_object() && reply.contains("success") &&
                          reply["success"].is_boolean() && reply["success"].get<bool>();
    if (accepted) {
      consoleLine("[Scheduler] ✓ Backup started successfully for profile: " + profileName);
      return true;
    }
    std::string line = "[Scheduler] ⚠ Backup API returned: " + std::to_string(result->status);
    // Example: status 403 without a reason phrase and a body {"error":"bad token"} logs "Backup
    // API returned: 403 Forbidden - bad token".
    if (const std::string reason = reasonOf(*result); !reason.empty()) line += " " + reason;
    if (const std::string error = util::optString(reply, "error"); !error.empty()) line += " - " + error;
    consoleLine(line);
    return false;
  } catch (const std::exception& e) {
    consoleLine(std::string("[Scheduler] ❌ Error executing backup: ") + e.what());
    return false;
  }
}

// Runs repair, listing and firing in that order against one instant, so a profile just repaired is
// judged against the same now. Any exception ends the cycle, not the thread.
void runProfileSchedulerCycle(util::Database& db, const ProfileSchedulerOptions& options) {
  try {
    const util::TimePoint now = options.clock();
    const std::string nowText = util::formatLocal(now);
    // The first 16 characters drop the seconds, leaving "yyyy-MM-dd HH:mm".
    consoleLine("[Scheduler] Checking schedules at " + nowText.substr(0, 16) + "...");
    const auto count = db.queryValue("SELECT COUNT(*) FROM backup_profiles WHERE enabled = 1");
    consoleLine("[Scheduler] Found " + count.value_or("0") + " enabled profile(s)");
    repairNextRuns(db, nowText, now);
    listProfiles(db);
    for (const DueProfile& p : dueProfiles(db, nowText)) runDueProfile(db, p, nowText, options);
  } catch (const std::exception& e) {
    consoleLine(std::string("[Scheduler] ⚠ Error in scheduler loop: ") + e.what());
  }
}

void runProfileScheduler(std::stop_token stop, const ProfileSchedulerOptions& options) {
  consoleLine("[Scheduler] Backup scheduler thread started");
  // A stop during the start delay ends the thread before any database is opened.
  if (!options.pause(stop, options.startDelay)) return;
  util::Database db;
  try {
    const std::string path = options.dbPath.empty() ? core::getDbPath() : options.dbPath;
    consoleLine("[Scheduler] Opening database: " + path);
    db = util::Database::openShared(path);
    consoleLine("[Scheduler] ✓ Database connection established");
  } catch (const std::exception& e) {
    consoleLine(std::string("[Scheduler] ❌ Failed to open database: ") + e.what());
    // An open failure ends the thread; it is not retried.
    return;
  }
  // The first cycle runs as soon as the connection is open, and the pause follows each cycle.
  do {
    runProfileSchedulerCycle(db, options);
  } while (options.pause(stop, options.cycleInterval));
}

// Catches what escapes runProfileScheduler, for example an exception thrown while building the
// default options.
void backupSchedulerThread(std::stop_token stop) {
  try {
    runProfileScheduler(stop, defaultProfileSchedulerOptions());
  } catch (const std::exception& e) {
    consoleLine(std::string("[Scheduler] ⚠ Error in scheduler loop: ") + e.what());
  }
}

}  // namespace jobs
