// Writes of progress rows retry while the database is locked: the routes that poll them
// read through their own connections at the same time, and a lost "running" or "failed"
// row would leave the browser waiting for a device that is long done.
#include "jobs/backup_engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/paths.hpp"
#include "jobs/device_backup.hpp"
#include "jobs/job_log.hpp"
#include "shared/data_folder.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/strings.hpp"

namespace jobs {
namespace {

// Backs up devices on detached threads, counted in runningThreads, the only state those threads
// share. startBackupOrv writes the session file, raises the count and starts backupThreadEntry,
// which runs backupThreadBody and lowers the count however the body ends. The body parses device
// ids out of the session id, writes each one "pending", then calls processDevice on each in turn.
// processDevice marks the device "running" and passes it to runDeviceBackup, which calls
// backupDevice and writes the failure rows. Status and error rows go through setDeviceStatus and
// writeErrorRow, whose lock retries both rely on lockedError.
std::atomic<int> runningThreads{0};

const auto& log = backupDebugLog;

std::string flag(bool value) { return value ? "true" : "false"; }

// Matches lock errors by their text, lower-cased first, so both of SQLite's "database is locked"
// and "database table is locked" count; any other error is not retried.
bool lockedError(const std::exception& e) { return util::contains(util::toLower(e.what()), "locked"); }

// The "error around the device" row: failed, without stage or message.
bool writeErrorRow(util::Database& db, const std::string& sessionId, std::int64_t deviceId) {
  // Ten tries, pausing 50 ms times the try number between them: 50 + 100 + ... + 450 = 2250 ms of
  // sleep before the tenth and last try, on top of the connection's own busy wait.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    try {
      db.execute(
          "INSERT OR REPLACE INTO backup_progress (session_id, device_id, status, progress, completed_at) VALUES (?, ?, "
          "'failed', 0, datetime('now'))",
          {sessionId, deviceId});
      return true;
    } catch (const std::exception& e) {
      // A non-lock error gives up at once; a lock error gives up only on the tenth try.
      if (!lockedError(e) || attempt == 10) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
    }
  }
  return false;
}

// Returns whether backupDevice succeeded. On a failed result it writes the device's "failed" row
// with stage "error" and a backup_log entry holding result.error; both are tried once in one try
// block, so a throw from the first skips the second. An exception from backupDevice itself is only
// logged here.
bool runDeviceBackup(util::Database& db, std::int64_t deviceId, const std::string& sessionId, bool runningWanted,
                     bool startupWanted) {
  try {
    logSection("[BACKUP] Device " + std::to_string(deviceId) + " - Starting");
    log("[BACKUP] Session: " + sessionId);
    log("[BACKUP] Backup options: running=" + flag(runningWanted) + " startup=" + flag(startupWanted));
    const auto result = backupDevice(db, sessionId, deviceId, runningWanted, startupWanted);
    if (result.success) {
      log("[BACKUP] ✅ SSH backup successful: " + result.fileName);
      log("[BACKUP] File size: " + std::to_string(result.size) + " bytes");
      logSection("[BACKUP] Device " + std::to_string(deviceId) + " - SUCCESS");
      return true;
    }
    log("[BACKUP] ❌ SSH backup failed: " + result.error);
    bool written = true;
    try {
      db.execute(
          "INSERT OR REPLACE INTO backup_progress (session_id, device_id, status, progress, completed_at, "
          "current_stage) VALUES (?, ?, 'failed', 0, datetime('now'), 'error')",
          {sessionId, deviceId});
      db.execute(
          "INSERT INTO backup_log (session_id, device_id, timestamp, level, stage, message, progress) VALUES (?, ?, "
          "datetime('now'), 'error', 'failed', ?, 0)",
          {sessionId, deviceId, result.error});
    } catch (...) {
      written = false;
    }
    if (!written) log("[BACKUP] Failed to write error status to database");
    logSection("[BACKUP] Device " + std::to_string(deviceId) + " - FAILED");
    return false;
  } catch (const std::exception& e) {
    log(std::string("[BACKUP] ❌ Exception during backup: ") + e.what());
    logSection("[BACKUP] Device " + std::to_string(deviceId) + " - EXCEPTION");
    return false;
  }
}

// Catches every exception so the decrement below always runs; an exception leaving a thread's
// function would end the program through std::terminate.
void backupThreadEntry(BackupSession session) {
  try {
    backupThreadBody(session);
  } catch (const std::exception& e) {
    log(std::string("[ORV_BACKUP] ❌ FATAL: ") + e.what());
  } catch (...) {
    log("[ORV_BACKUP] ❌ FATAL: unknown error");
  }
  // Pairs with the increment startBackupOrv makes before creating the thread, so
  // backupThreadRunning stays true for the thread's whole life.
  --runningThreads;
  log("[ORV_BACKUP] Thread finished - backupThreadRunning set to false");
}

}  // namespace

// Example: {1, 2, 3} gives "@[1, 2, 3]" and an empty list gives "@[]"; the separator goes before
// every id but the first.
std::string idListText(const std::vector<std::int64_t>& ids) {
  std::string text = "@[";
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : "") + std::to_string(ids[i]);
  return text + "]";
}

// A title between two rules of 50 "=" characters; logSubSection does the same with 40 "-".
void logSection(const std::string& title) {
  log(std::string(50, '='));
  log(title);
  log(std::string(50, '='));
}

void logSubSection(const std::string& title) {
  log(std::string(40, '-'));
  log(title);
  log(std::string(40, '-'));
}

bool backupThreadRunning() { return runningThreads.load() > 0; }

// Lock errors get up to ten tries with the same 50 ms × try pauses as writeErrorRow; any other
// error, or the tenth lock error, is logged and returns false. INSERT OR REPLACE lets a later
// write for the same device replace the earlier row where the table's keys conflict, and
// started_at is set to now on every call, the "pending" and the "running" write alike.
bool setDeviceStatus(util::Database& db, const std::string& sessionId, std::int64_t deviceId, const std::string& status,
                     int progress, const std::string& stage) {
  for (int attempt = 1;; ++attempt) {
    try {
      db.execute(
          "INSERT OR REPLACE INTO backup_progress (session_id, device_id, status, progress, current_stage, started_at) "
          "VALUES (?, ?, ?, ?, ?, datetime('now'))",
          {sessionId, deviceId, status, std::int64_t{progress}, stage});
      return true;
    } catch (const std::exception& e) {
      if (lockedError(e) && attempt < 10) {
        log("[DB_RETRY] Database locked, retrying... (attempt " + std::to_string(attempt) + "/10)");
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
        continue;
      }
      log("[ORV_BACKUP] ERROR: Failed to set status for device " + std::to_string(deviceId) + ": " + e.what());
      return false;
    }
  }
}

void writeBackupLog(util::Database& db, const std::string& sessionId, std::int64_t deviceId, const std::string& level,
                    const std::string& stage, const std::string& message, int progress) {
  if (!addBackupLogEntry(db, sessionId, deviceId, level, stage, message, progress))
    log("[ORV_BACKUP] Failed to write log (database locked)");
}

// Returns false without backing up when the "running" row (progress 5, stage "init") cannot be
// written, after writing a failed row in its place; otherwise the result is runDeviceBackup's.
bool processDevice(util::Database& db, const std::string& sessionId, std::int64_t deviceId, bool runningWanted,
                   bool startupWanted) {
  log("[ORV_BACKUP] Processing device " + std::to_string(deviceId));
  if (!setDeviceStatus(db, sessionId, deviceId, "running", 5, "init")) {
    log("[ORV_BACKUP] ERROR: Failed to update status to RUNNING");
    // A device that could not even start ends failed, not "pending" for ever.
    if (!writeErrorRow(db, sessionId, deviceId)) log("[ORV_BACKUP] Failed to update progress (database locked)");
    return false;
  }
  log("[ORV_BACKUP] Device " + std::to_string(deviceId) + " status: RUNNING");
  writeBackupLog(db, sessionId, deviceId, "info", "init", "Starting backup...", 5);
  const bool ok = runDeviceBackup(db, deviceId, sessionId, runningWanted, startupWanted);
  log(ok ? "[ORV_BACKUP] ✅ Device " + std::to_string(deviceId) + " backup SUCCESS"
         : "[ORV_BACKUP] ❌ Device " + std::to_string(deviceId) + " backup FAILED");
  return ok;
}

// Example: "orv_ssh_100_ids_4__12_x" leaves "4__12_x" after the first "_ids_" (its 5 characters
// skipped), which splits into "4", "", "12" and "x", giving ids {4, 12} with "x" logged. hasMarker
// is set on every call, so a caller can tell "no marker" from "marker but no ids".
std::vector<std::int64_t> deviceIdsFromSession(const std::string& sessionId, bool& hasMarker) {
  std::vector<std::int64_t> ids;
  const auto marker = sessionId.find("_ids_");
  hasMarker = marker != std::string::npos;
  if (!hasMarker) return ids;
  const std::string text = sessionId.substr(marker + 5);
  log("[ORV_BACKUP] Device IDs substring: '" + text + "'");
  for (const auto& part : util::split(text, '_')) {
    if (part.empty()) continue;
    if (auto id = util::parseInt64(part)) {
      log("[ORV_BACKUP] Parsed device ID: " + std::to_string(*id));
      ids.push_back(*id);
    } else {
      log("[ORV_BACKUP] WARNING: Failed to parse device ID: '" + part + "'");
    }
  }
  return ids;
}

// Order matters to anything polling the rows: every device gets its "pending" row before the first
// one starts, then devices run one by one, and one device's failure or exception never stops the
// next.
void backupThreadBody(const BackupSession& session) {
  log("[ORV_BACKUP] ========== THREAD STARTED ==========");
  log("[ORV_BACKUP] Session data handed over in memory:");
  log("[ORV_BACKUP]    SessionID: " + session.sessionId);
  log("[ORV_BACKUP]    Running: " + flag(session.runningWanted));
  log("[ORV_BACKUP]    Startup: " + flag(session.startupWanted));
  logSection("[ORV_BACKUP] START - Session: " + session.sessionId);
  log("[ORV_BACKUP] MODE: PURE ORV WITH SSH");
  log("[ORV_BACKUP] ======================================");

  const std::string dbPath = core::getDbPath();
  log("[ORV_BACKUP] Database path: " + dbPath);
  log("[ORV_BACKUP] Backup dir: " + core::getBackupDir());
  log("[ORV_BACKUP] Opening database...");
  util::Database db;
  try {
    // A failed open ends the session before any progress row exists.
    db = util::Database::open(dbPath);
  } catch (const std::exception& e) {
    log(std::string("[ORV_BACKUP] ❌ FATAL: Failed to open database: ") + e.what());
    return;
  }
  try {
    // WAL lets other connections read while this one writes; busy_timeout makes each statement
    // wait up to 5 s for a lock before throwing, and the retry loops come on top of that wait. A
    // failure here is only a warning, and the session runs with the connection's defaults.
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA busy_timeout=5000");
    log("[ORV_BACKUP] Database configured: WAL mode + 5s busy timeout");
  } catch (const std::exception& e) {
    log(std::string("[ORV_BACKUP] WARNING: Failed to set database pragmas: ") + e.what());
  }
  log("[ORV_BACKUP] Database opened OK");

  log("[ORV_BACKUP] Parsing device IDs from session ID string (NUCLEAR FIX)...");
  bool hasMarker = false;
  // The device list comes from session.sessionId alone.
  const auto ids = deviceIdsFromSession(session.sessionId, hasMarker);
  // Without a marker, or with a marker but no parsable id, no row is written at all.
  if (!hasMarker) {
    log("[ORV_BACKUP] ❌ ERROR: Session ID doesn't contain '_ids_' marker!");
    log("[ORV_BACKUP] Session ID format: " + session.sessionId);
    log("[ORV_BACKUP] Expected format: orv_ssh_TIMESTAMP_ids_1_2_3");
    return;
  }
  if (ids.empty()) {
    log("[ORV_BACKUP] ❌ ERROR: No valid device IDs found in session ID!");
    return;
  }
  log("[ORV_BACKUP] ✅ Successfully parsed " + std::to_string(ids.size()) + " device IDs from session string");
  log("[ORV_BACKUP] Device IDs: " + idListText(ids));

  log("[ORV_BACKUP] Writing PENDING status for all devices to database...");
  // A device whose pending write fails is still processed below.
  for (const auto id : ids) {
    if (setDeviceStatus(db, session.sessionId, id, "pending", 0, "queued"))
      log("[ORV_BACKUP] Device " + std::to_string(id) + " set to PENDING in database");
    else
      log("[ORV_BACKUP] WARNING: Failed to set device " + std::to_string(id) + " to PENDING");
  }

  logSection("[ORV_BACKUP] SEQUENTIAL MODE: ONE device at a time");
  log("[ORV_BACKUP] DEVICES WILL PROCESS ONE BY ONE (TRUE SEQUENTIAL)");
  logSection("[ORV_BACKUP] PROCESSING DEVICES");
  int successes = 0, failures = 0;
  const std::size_t n = ids.size();
  for (std::size_t k = 0; k < n; ++k) {
    const auto id = ids[k];
    logSubSection("[ORV_BACKUP] DEVICE " + std::to_string(k + 1) + "/" + std::to_string(n) + ": Processing device " +
                  std::to_string(id));
    log("[ORV_BACKUP] Completed: " + std::to_string(successes) + " | Failed: " + std::to_string(failures));
    try {
      // processDevice handles its own failures; this catch covers an exception escaping it,
      // writing a log entry and a failed row for the device before the loop moves on.
      if (processDevice(db, session.sessionId, id, session.runningWanted, session.startupWanted)) ++successes;
      else ++failures;
    } catch (const std::exception& e) {
      log(std::string("[ORV_BACKUP] ❌ EXCEPTION during backup: ") + e.what());
      ++failures;
      writeBackupLog(db, session.sessionId, id, "error", "failed", std::string("Exception: ") + e.what(), 0);
      if (!writeErrorRow(db, session.sessionId, id)) log("[ORV_BACKUP] Failed to update progress (database locked)");
    }
    log("[ORV_BACKUP] Device " + std::to_string(id) + " processing complete");
    log("[ORV_BACKUP] Progress: " + std::to_string(k + 1) + "/" + std::to_string(n) + " (Success: " +
        std::to_string(successes) + ", Failed: " + std::to_string(failures) + ")");
  }
  logSection("[ORV_BACKUP] ALL BACKUPS COMPLETED");
  log("[ORV_BACKUP] Total: " + std::to_string(n) + " | Success: " + std::to_string(successes) +
      " | Failed: " + std::to_string(failures));
}

// Returns deviceIds.size() once the thread is started and 0 on failure; the thread works on the
// ids it parses from sessionId, while deviceIds is only logged and counted here.
int startBackupOrv(const std::vector<std::int64_t>& deviceIds, const std::string& sessionId, bool runningWanted,
                   bool startupWanted) {
  log("[ORV_BACKUP] ========== API CALL DEBUG ==========");
  log("[ORV_BACKUP] API CALL: Starting backup for session " + sessionId);
  log("[ORV_BACKUP] Device count: " + std::to_string(deviceIds.size()));
  log("[ORV_BACKUP] Device IDs received: " + idListText(deviceIds));
  for (std::size_t i = 0; i < deviceIds.size(); ++i)
    log("[ORV_BACKUP] DeviceID[" + std::to_string(i) + "]: " + std::to_string(deviceIds[i]));
  log("[ORV_BACKUP] Device IDs embedded in session ID (nuclear fix)");
  log("[ORV_BACKUP] ========================================");

  const std::string path = (shared::dataFolder() / "backup_session.txt").string();
  try {
    // Three lines, session id and the running and startup flags as "true" or "false", with mode
    // 0600; a failed write returns 0 before any thread exists.
    util::writeFileAtomicOrThrow(path, sessionId + "\n" + flag(runningWanted) + "\n" + flag(startupWanted) + "\n", 0600);
  } catch (const std::exception& e) {
    log(std::string("[ORV_BACKUP] ❌ FATAL: Failed to write session file: ") + e.what());
    return 0;
  }
  log("[ORV_BACKUP] ✅ Session data written to file: " + path);
  log("[ORV_BACKUP]    SessionID: " + sessionId);
  log("[ORV_BACKUP]    Running: " + flag(runningWanted));
  log("[ORV_BACKUP]    Startup: " + flag(startupWanted));
  // Only a warning: the new session starts anyway and runs beside the other.
  if (backupThreadRunning()) log("[ORV_BACKUP] ⚠️ WARNING: Another backup is already running!");

  log("[ORV_BACKUP] Spawning backup thread (parameters handed over in memory)...");
  // Raised before the thread exists so a thread that ends at once cannot take the count below
  // zero; undone if creation throws.
  ++runningThreads;
  try {
    // std::thread stores its own copy of the BackupSession, so the thread does not depend on the
    // caller's strings; once detached, nothing waits for it.
    std::thread(backupThreadEntry, BackupSession{sessionId, runningWanted, startupWanted}).detach();
  } catch (const std::exception& e) {
    --runningThreads;
    log(std::string("[ORV_BACKUP] ❌ FATAL: Failed to create backup thread: ") + e.what());
    return 0;
  }
  log("[ORV_BACKUP] ✅ Backup thread spawned successfully - API handler returning immediately");
  return static_cast<int>(deviceIds.size());
}

}  // namespace jobs
