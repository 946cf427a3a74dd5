// The restore target travels with the request to the script (--restore-target), so a
// restore to startup really ends in the startup configuration, and the history records
// what was asked for rather than guessing it from the file name.
#include "jobs/restore_engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <thread>

#include "core/paths.hpp"
#include "jobs/bridge_runner.hpp"
#include "jobs/job_device.hpp"
#include "jobs/job_log.hpp"
#include "mail/email_config.hpp"
#include "mail/notification_senders.hpp"
#include "shared/data_folder.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace jobs {
namespace {

// Thread and start-up lines go to orv_restore_debug.log, device and script lines to
// orv_restore_ssh_debug.log.
const auto& log = restoreDebugLog;
const auto& sshLog = restoreSshDebugLog;

// Local ISO text, used for the updated_at and restore_log timestamps.
std::string isoNow() { return util::formatIsoLocal(util::SystemClock::now()); }

// Adds --restore-target after the session arguments and runs netmiko_restore.py with the restore
// time limit. A run error short-circuits; otherwise the output is read as the script's JSON reply.
RestoreResult runNetmikoRestore(const JobDevice& d, const std::string& filePath, const std::string& target) {
  RestoreResult result;
  auto args = deviceSessionArguments(d, {"--config-file", filePath}, kRestoreScriptTimeoutSeconds);
  args.push_back("--restore-target");
  args.push_back(target);
  const auto run = runDeviceJobScript("netmiko_restore.py", "restore", d, args, kRestoreScriptTimeoutSeconds, sshLog);
  if (!run.error.empty()) {
    result.error = run.error;
    return result;
  }
  return parseRestoreReply(run.output);
}

// Mails the failure only when notifications are enabled. Every exception is caught and logged, so
// a mail problem never changes the restore's result.
void mailFailure(const JobDevice& d, const RestoreRequest& r, const std::string& error) {
  try {
    const auto config = mail::loadEmailConfig();
    if (!config.notificationsEnabled) return;
    sshLog("[RESTORE] Sending restore failure email notification...");
    mail::DetailsMap details{{"device", d.name},
                             {"ip", d.address},
                             {"failure_reason", error},
                             {"backup_file", r.filePath},
                             {"target_config", r.target == "startup" ? "Startup configuration" : "Running configuration"},
                             {"restore_time", util::nowLocalText()}};
    const auto sent = mail::sendRestoreFailureNotification(config, d.name, details);
    if (sent.success) sshLog("[RESTORE] ✅ Failure email notification sent successfully");
    else sshLog("[RESTORE] ❌ Failed to send failure email: " + sent.message);
  } catch (const std::exception& e) {
    sshLog(std::string("[RESTORE] ❌ Exception sending failure email: ") + e.what());
  }
}

// Takes the request by value, so the detached thread owns its copy after startRestoreOrv returns.
void restoreThread(RestoreRequest request) {
  try {
    log("[THREAD] " + std::string(40, '='));
    log("[THREAD] Restore thread started - parameters handed over in memory");
    log("[THREAD] Device ID: " + std::to_string(request.deviceId));
    log("[THREAD] Backup ID: " + std::to_string(request.backupId));
    log("[THREAD] Session: " + request.sessionId);
    log("[THREAD] Config file: " + request.filePath);
    log("[THREAD] Target: " + request.target);
    util::Database db;
    try {
      db = util::Database::openShared(core::getDbPath(), 5000);
    } catch (const std::exception& e) {
      log(std::string("[THREAD] ❌ ERROR opening database: ") + e.what());
      return;
    }
    // restoreDevice writes progress rows itself; the update below writes the final status once
    // more from its result.
    const auto result = restoreDevice(db, request);
    try {
      if (result.success) {
        log("[THREAD] ✅ Restore successful");
        db.execute(
            "UPDATE restore_progress SET status = 'completed', progress = 100, message = ?, updated_at = ? WHERE "
            "session_id = ? AND device_id = ?",
            {result.message, isoNow(), request.sessionId, request.deviceId});
      } else {
        log("[THREAD] ❌ Restore failed: " + result.error);
        db.execute(
            "UPDATE restore_progress SET status = 'failed', progress = 0, message = ?, updated_at = ? WHERE "
            "session_id = ? AND device_id = ?",
            {result.error, isoNow(), request.sessionId, request.deviceId});
      }
    } catch (...) {
    }
    log("[THREAD] Restore thread completed for device " + std::to_string(request.deviceId));
    log("[THREAD] " + std::string(40, '='));
  } catch (const std::exception& e) {
    log(std::string("[THREAD] ❌ ERROR: ") + e.what());
  }
}

}  // namespace

// Seconds since the epoch plus a process-wide atomic counter, as "restore_<seconds>_<n>". Two
// sessions started in the same second in this process therefore still differ.
std::string newRestoreSessionId() {
  static std::atomic<std::uint64_t> counter{0};
  return "restore_" + std::to_string(std::time(nullptr)) + "_" + std::to_string(++counter);
}

// Errors are logged, not thrown, so progress reporting never stops a restore. A session and device
// with no row update nothing.
void updateRestoreProgress(util::Database& db, const std::string& sessionId, std::int64_t deviceId,
                           const std::string& status, int progress, const std::string& message) {
  try {
    db.execute(
        "UPDATE restore_progress SET status = ?, progress = ?, message = ?, updated_at = ? WHERE session_id = ? AND "
        "device_id = ?",
        {status, std::int64_t{progress}, message, isoNow(), sessionId, deviceId});
  } catch (const std::exception& e) {
    sshLog(std::string("[RESTORE_PROGRESS] ❌ Error updating progress: ") + e.what());
  }
}

// Reads the restore script's reply from its first "{", skipping anything printed before it.
// "success" and "message" are required, and "error" only when success is false. On any parse
// failure the raw output is kept in the error.
RestoreResult parseRestoreReply(const std::string& output) {
  RestoreResult result;
  std::size_t brace = std::string::npos;
  const std::string text = textFromFirstBrace(output, brace);
  if (brace != std::string::npos && brace > 0)
    sshLog("[NETMIKO] Extracted JSON starting at position " + std::to_string(brace));
  try {
    const util::Json reply = util::Json::parse(text);
    const auto& success = reply.at("success");
    const auto& message = reply.at("message");
    result.success = success.get<bool>();
    result.message = message.get<std::string>();
    if (!result.success) result.error = reply.at("error").get<std::string>();
  } catch (const std::exception& e) {
    // The reset drops a success or message already filled in before the throw.
    result = RestoreResult{};
    result.error = std::string("Failed to parse Python response: ") + e.what() + "\nOutput: " + output;
    sshLog(std::string("[NETMIKO] ❌ JSON parse error: ") + e.what());
    return result;
  }
  if (result.success) sshLog("[NETMIKO] ✅ Restore successful");
  else sshLog("[NETMIKO] ❌ Restore failed: " + result.error);
  return result;
}

// Runs one restore on the calling thread and reports through restore_progress at 5, 10, 20, 30 and
// 70 percent. It then writes 90 and 100 on success, or failed at 0. A restores history row is
// written for both outcomes of the script.
RestoreResult restoreDevice(util::Database& db, const RestoreRequest& r) {
  RestoreResult result;
  const auto progress = [&](const std::string& status, int value, const std::string& message) {
    updateRestoreProgress(db, r.sessionId, r.deviceId, status, value, message);
  };
  // Records the error, marks the progress failed at 0 and returns a copy of result for the caller
  // to return.
  const auto fail = [&](const std::string& error) {
    result.success = false;
    result.error = error;
    sshLog("[RESTORE] ❌ " + error);
    progress("failed", 0, error);
    return result;
  };
  try {
    sshLog("[RESTORE] Starting restore for device ID: " + std::to_string(r.deviceId));
    sshLog("[RESTORE] Backup file: " + r.filePath);
    sshLog("[RESTORE] Session: " + r.sessionId);
    progress("running", 5, "Starting restore operation...");
    std::error_code ec;
    // The error_code overload makes a filesystem error count as a missing file instead of
    // throwing.
    if (!fs::exists(r.filePath, ec)) return fail("Backup file not found: " + r.filePath);
    progress("running", 10, "Backup file verified");
    const auto found = readJobDevice(db, r.deviceId);
    if (!found) return fail("Device not found in database");
    const JobDevice& d = *found;
    progress("running", 20, "Device information retrieved");
    sshLog("[RESTORE] Device: " + d.name + " (" + d.address + ")");
    sshLog("[RESTORE] Device type: " + d.deviceType + " -> Netmiko: " + d.netmikoType + ", Protocol: " + d.protocol);
    progress("running", 30, "Connecting to device via " + protocolLabel(d.protocol) + "...");

    const auto script = runNetmikoRestore(d, r.filePath, r.target);
    // The script has already finished here; 70 is written after it returns.
    progress("running", 70, "Restoring configuration...");
    // when is taken once, after the script, and is used for the history row of either outcome; an
    // empty performedBy is recorded as "admin".
    const std::string when = util::nowLocalText();
    const std::string performedBy = r.performedBy.empty() ? "admin" : r.performedBy;
    if (script.success) {
      progress("running", 90, "Finalizing restore...");
      result.success = true;
      result.message = "Configuration restored successfully to " + d.name;
      sshLog("[RESTORE] ✅ " + result.message);
      progress("completed", 100, result.message);
      // A failed history insert only logs a warning; the restore still counts as successful.
      try {
        db.execute(
            "INSERT INTO restores (session_id, device_id, device_name, device_ip, backup_id, restore_target, "
            "restore_timestamp, status, performed_by) VALUES (?, ?, ?, ?, ?, ?, ?, 'SUCCESS', ?)",
            {r.sessionId, r.deviceId, d.name, d.address, r.backupId, r.target, when, performedBy});
        sshLog("[RESTORE] ✅ Logged to restores table for insights");
      } catch (const std::exception& e) {
        sshLog(std::string("[RESTORE] Warning: Could not log to restores table: ") + e.what());
      }
      return result;
    }
    // A script failure sets both error and message, marks the progress failed, and records a
    // FAILED history row with the error text. It then mails the failure.
    result.error = script.error;
    result.message = "Restore failed: " + script.error;
    sshLog("[RESTORE] ❌ " + script.error);
    progress("failed", 0, script.error);
    try {
      db.execute(
          "INSERT INTO restores (session_id, device_id, device_name, device_ip, backup_id, restore_target, "
          "restore_timestamp, status, error_message, performed_by) VALUES (?, ?, ?, ?, ?, ?, ?, 'FAILED', ?, ?)",
          {r.sessionId, r.deviceId, d.name, d.address, r.backupId, r.target, when, script.error, performedBy});
    } catch (...) {
    }
    mailFailure(d, r, script.error);
    return result;
  } catch (const std::exception& e) {
    // Starting again from an empty result, error and message both get the same "Restore failed:
    // ..." text.
    result = RestoreResult{};
    result.error = result.message = std::string("Restore failed: ") + e.what();
    sshLog(std::string("[RESTORE] ❌ Exception: ") + e.what());
    progress("failed", 0, result.error);
    return result;
  }
}

// Starts a restore in the background. It opens the database, writes the progress row as running at
// 0, adds an init log row, writes the parameters file and launches restoreThread. It returns true
// only once the thread has started, and the outcome arrives later in restore_progress; each
// failing step returns false.
bool startRestoreOrv(const RestoreRequest& r) {
  log("[ORV_RESTORE] " + std::string(40, '='));
  log("[ORV_RESTORE] START - Session: " + r.sessionId);
  log("[ORV_RESTORE] Device ID: " + std::to_string(r.deviceId));
  log("[ORV_RESTORE] Backup ID: " + std::to_string(r.backupId));
  log("[ORV_RESTORE] Config file: " + r.filePath);
  log("[ORV_RESTORE] Target: " + r.target);
  log("[ORV_RESTORE] MODE: PURE ORV WITH SSH (NO PYTHON)");
  const std::string dbPath = core::getDbPath();
  log("[ORV_RESTORE] Database path: " + dbPath);
  log("[ORV_RESTORE] Opening database...");
  util::Database db;
  try {
    db = util::Database::openShared(dbPath, 5000);
  } catch (const std::exception& e) {
    log(std::string("[ORV_RESTORE] ERROR opening database: ") + e.what());
    return false;
  }
  log("[ORV_RESTORE] Database opened OK");

  log("[ORV_RESTORE] Writing initial progress to database...");
  try {
    db.execute(
        "INSERT OR REPLACE INTO restore_progress (session_id, device_id, backup_id, restore_target, status, progress, "
        "message, updated_at) VALUES (?, ?, ?, ?, 'running', 0, 'Restore initiated', ?)",
        {r.sessionId, r.deviceId, r.backupId, r.target, isoNow()});
    log("[ORV_RESTORE] Progress written OK");
  } catch (const std::exception& e) {
    // No progress row exists yet at this point, so nothing is marked failed.
    log(std::string("[ORV_RESTORE] ERROR writing progress: ") + e.what());
    return false;
  }
  log("[ORV_RESTORE] Writing init log...");
  // logRow throws on a database error; each caller decides whether that stops the start.
  const auto logRow = [&](const std::string& level, const std::string& stage, const std::string& message, int pct) {
    db.execute(
        "INSERT INTO restore_log (session_id, device_id, timestamp, level, stage, message, progress) VALUES (?, ?, ?, "
        "?, ?, ?, ?)",
        {r.sessionId, r.deviceId, isoNow(), level, stage, message, std::int64_t{pct}});
  };
  // From here on the progress row exists: a start that fails ends it "failed".
  const auto markFailed = [&](const std::string& message) {
    try {
      db.execute("UPDATE restore_progress SET status='failed', message=?, updated_at=? WHERE session_id=? AND device_id=?",
                 {message, isoNow(), r.sessionId, r.deviceId});
    } catch (...) {
    }
  };
  try {
    logRow("info", "init", "Starting Orv restore...", 0);
    log("[ORV_RESTORE] Init log written OK");
  } catch (const std::exception& e) {
    log(std::string("[ORV_RESTORE] ERROR writing log: ") + e.what());
    markFailed("Failed to start restore operation");
    return false;
  }
  log("[ORV_RESTORE] Writing restore parameters to file...");
  const std::string path = (shared::dataFolder() / "restore_session.txt").string();
  try {
    // Five lines without a trailing newline: device id, backup id, session id, file path and
    // target. The file is written atomically with owner-only permissions (0600).
    util::writeFileAtomicOrThrow(path,
                                 std::to_string(r.deviceId) + "\n" + std::to_string(r.backupId) + "\n" + r.sessionId +
                                     "\n" + r.filePath + "\n" + r.target,
                                 0600);
    log("[ORV_RESTORE] Parameters written to: " + path);
  } catch (const std::exception& e) {
    log(std::string("[ORV_RESTORE] ❌ ERROR writing restore session file: ") + e.what());
    markFailed("Failed to start restore operation");
    return false;
  }
  log("[ORV_RESTORE] Starting restore thread...");
  try {
    // std::thread throws std::system_error when no thread can be started. Because the thread is
    // detached, nothing waits for the restore, which reports only through the database and the
    // logs.
    std::thread(restoreThread, r).detach();
  } catch (const std::exception& e) {
    log(std::string("[ORV_RESTORE] ❌ ERROR starting restore thread: ") + e.what());
    try {
      // The start error is recorded in restore_log on a best-effort basis before the row is marked
      // failed.
      logRow("error", "failed", std::string("Thread start error: ") + e.what(), 0);
    } catch (...) {
    }
    markFailed("Failed to start restore thread");
    log("[ORV_RESTORE] " + std::string(40, '='));
    return false;
  }
  log("[ORV_RESTORE] ✅ Restore thread started successfully");
  try {
    // The thread is already running, so a failed log row here no longer changes the result.
    logRow("info", "running", "Restore thread started...", 1);
  } catch (...) {
  }
  log("[ORV_RESTORE] " + std::string(40, '='));
  return true;
}

}  // namespace jobs
