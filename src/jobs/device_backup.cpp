// The steps follow a device's backup from the row to the mail. Two guarded blocks: the
// fetch and the files (any error there is "Backup failed: ...") and the records (any
// error there is "Database error: ..."); both end in a FAILED history row and a failure
// mail. Failures with a known cause end earlier with their own texts and no mail.
#include "jobs/device_backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "jobs/bridge_runner.hpp"
#include "jobs/config_normalize.hpp"
#include "jobs/job_log.hpp"
#include "mail/email_config.hpp"
#include "mail/notification_senders.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace jobs {
namespace {

const auto& dbg = backupSshDebugLog;


// One decimal place: 12.345 ms reads "12.3".
std::string latencyText(double ms) { return fmt::format("{:.1f}", ms); }


// Records a successful fetch as a reachability sample. The packet counts and zero loss are fixed
// values; only latency and time come from the run. An error is logged and swallowed, so the backup
// carries on.
void recordReachability(util::Database& db, const JobDevice& d, double latencyMs) {
  try {
    db.execute(
        "INSERT INTO ping_results (device_ip, device_name, timestamp, response_time, success, packet_loss, "
        "packets_sent, packets_received) VALUES (?, ?, ?, ?, 1, 0.0, 3, 3)",
        {d.address, d.name, util::formatTime(util::SystemClock::now(), "%Y-%m-%dT%H:%M:%S", false), latencyMs});
    dbg("[BACKUP] ✅ Device status updated: ONLINE (" + d.address + ") - Latency: " + latencyText(latencyMs) + "ms");
  } catch (const std::exception& e) {
    dbg(std::string("[BACKUP] ⚠️  Failed to update device status: ") + e.what());
  }
}

// The three forms of the failure history row. Like the rows of completed backups they carry
// local time, so the history sorts and filters one kind of timestamp. The reason is kept with
// the row: without it a failed scheduled backup leaves no trace of why in the history.
enum class FailureRow { A, B, C };

// The two configurations a backup can take, as its progress, log and files name them.
struct ConfigKind {
  const char* type;   // the script's --backup-type
  const char* name;   // "running-config": messages and the file name's ending
  const char* title;  // "Running-config"
  // The failure text used when the fetched configuration is shorter than kMinimumConfigSize.
  const char* tooSmall;
  const char* stage;  // the log stage of the fetch
  int startAt;        // progress while fetching; a failed save reports startAt + 10
  // Which form of failure history row a failure of this kind writes.
  FailureRow failureRow;
  // Whether the fetch result and the assigned length are written to the debug log.
  bool traced;
};
// The running configuration reports progress from 30 and fails with form B (startup marked N/A).
// The startup configuration reports from 60 and fails with form C, which keeps any running file
// saved before it.
constexpr ConfigKind kRunningConfig{"running", "running-config", "Running-config",
                                    "Running-config is too small or empty", "backup_running", 30, FailureRow::B, true};
constexpr ConfigKind kStartupConfig{"startup", "startup-config", "Startup-config",
                                    "Startup-config is too small or empty", "backup_startup", 60, FailureRow::C, false};

// `loggedReason` goes only to the debug log, while `reason` is stored in failure_reason. An error
// is logged and swallowed, so recording a failure never throws.
void insertFailureRow(util::Database& db, std::int64_t deviceId, FailureRow form, const std::string& runningPath,
                      const std::string& loggedReason, const std::string& reason) {
  try {
    const char* head =
        "INSERT INTO backups (switch_id, timestamp, status, running_config_status, running_config_file, "
        "startup_config_status, startup_config_file, failure_reason) ";
    switch (form) {
      case FailureRow::A:
        // Form A marks both configurations FAILED with empty file names.
        db.execute(std::string(head) + "VALUES (?, datetime('now', 'localtime'), 'FAILED', 'FAILED', '', 'FAILED', '', ?)",
                   {deviceId, reason});
        break;
      case FailureRow::B:
        db.execute(std::string(head) + "VALUES (?, datetime('now', 'localtime'), 'FAILED', 'FAILED', '', 'N/A', '', ?)",
                   {deviceId, reason});
        break;
      case FailureRow::C:
        // Form C marks running SUCCESS with its path when one was saved, or N/A with an empty path
        // otherwise.
        db.execute(std::string(head) + "VALUES (?, datetime('now', 'localtime'), 'FAILED', ?, ?, 'FAILED', '', ?)",
                   {deviceId, std::string(runningPath.empty() ? "N/A" : "SUCCESS"), runningPath, reason});
        break;
    }
    dbg("[BACKUP] ❌ Failed backup recorded: " + loggedReason);
  } catch (const std::exception& e) {
    dbg(std::string("[BACKUP] ⚠ Failed to record backup failure: ") + e.what());
  }
}

// Reads name and address from the database by id, so the mail works on every failure path,
// including ones with no JobDevice at hand. A missing row leaves the "Unknown" texts.
void sendFailureMail(util::Database& db, std::int64_t deviceId, const std::string& error) {
  try {
    std::string name = "Unknown Device", ip = "Unknown IP";
    if (auto row = db.queryOne("SELECT name, ip FROM switches WHERE id = ?", {deviceId})) {
      name = cleanCell((*row)[0]);
      ip = cleanCell((*row)[1]);
    }
    const auto config = mail::loadEmailConfig();
    // The device lookup above runs even when notifications turn out to be disabled.
    if (!config.notificationsEnabled || !config.backupNotify) return;
    dbg("[BACKUP] Backup failed - sending failure email notification...");
    // Both statuses read FAILED in every failure mail, whatever was saved before the failure.
    mail::DetailsMap details{{"device", name},
                             {"ip", ip},
                             {"failure_reason", error},
                             {"backup_time", util::nowLocalText()},
                             {"running_status", "FAILED"},
                             {"startup_status", "FAILED"}};
    const auto sent = mail::sendBackupFailureNotification(config, name, details);
    if (sent.success) dbg("[BACKUP] ✅ Failure email notification sent successfully");
    else dbg("[BACKUP] ❌ Failed to send failure email: " + sent.message);
  } catch (const std::exception& e) {
    dbg(std::string("[BACKUP] ❌ Exception sending failure email: ") + e.what());
  }
}

// The summary of what changed since the device's previous successful backup.
std::string changeSummary(util::Database& db, std::int64_t deviceId, std::int64_t newId, const std::string& runningPath,
                          const std::string& startupPath) {
  // Two backups in the same second are told apart by their ids.
  auto previous = db.queryOne(
      "SELECT id, running_config_file, startup_config_file, timestamp FROM backups WHERE switch_id = ? AND id != ? AND "
      "status = 'SUCCESS' ORDER BY timestamp DESC, id DESC LIMIT 1",
      {deviceId, newId});
  // No earlier successful row for this device means a first backup.
  if (!previous) {
    dbg("[BACKUP] First backup for this device");
    return "Initial backup - no previous configuration to compare";
  }
  // File cells may carry surrounding blanks and double quotes, and both are stripped before the
  // paths are used.
  const auto stripped = [](const std::string& cell) { return util::trimChars(util::trimBlank(cell), "\""); };
  const std::string prevRunning = stripped((*previous)[1]);
  const std::string prevStartup = stripped((*previous)[2]);
  // A previous path counts as present unless it is empty or the text "NULL".
  const auto present = [](const std::string& p) { return !p.empty() && p != "NULL"; };
  const bool prevRunningExists = util::pathExists(prevRunning), curRunningExists = util::pathExists(runningPath);
  const bool prevStartupExists = util::pathExists(prevStartup), curStartupExists = util::pathExists(startupPath);
  const auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
  dbg("[BACKUP]   Previous running file: " + prevRunning + " (exists: " + yes(prevRunningExists) + ")");
  dbg("[BACKUP]   Current running file: " + runningPath + " (exists: " + yes(curRunningExists) + ")");
  dbg("[BACKUP]   Previous startup file: " + prevStartup + " (exists: " + yes(prevStartupExists) + ")");
  dbg("[BACKUP]   Current startup file: " + startupPath + " (exists: " + yes(curStartupExists) + ")");

  // The running configuration is compared first; startup is compared only when running is not
  // comparable. Both recorded paths and both files on disk must exist. A file that cannot be read
  // at this point compares as empty text.
  const bool runningComparable = present(prevRunning) && !runningPath.empty() && prevRunningExists && curRunningExists;
  const bool startupComparable = present(prevStartup) && !startupPath.empty() && prevStartupExists && curStartupExists;
  if (runningComparable) return compareConfigs(util::readFile(prevRunning).value_or(""), util::readFile(runningPath).value_or(""));
  if (startupComparable) return compareConfigs(util::readFile(prevStartup).value_or(""), util::readFile(startupPath).value_or(""));
  // A configuration saved now that has no path on the previous row is a first backup of that kind.
  // Example: the first startup backup after running-only ones.
  if (!runningPath.empty() && !present(prevRunning)) return "Initial backup - no previous configuration to compare";
  if (!startupPath.empty() && !present(prevStartup)) return "Initial backup - no previous configuration to compare";
  dbg("[BACKUP]   running comparable: " + yes(runningComparable));
  dbg("[BACKUP]   startup comparable: " + yes(startupComparable));
  dbg("[BACKUP]   first running backup: " + yes(!runningPath.empty() && !present(prevRunning)));
  dbg("[BACKUP]   first startup backup: " + yes(!startupPath.empty() && !present(prevStartup)));
  // Reached only when every configuration saved now has a path on the previous row but is not
  // comparable, because one of its files is missing on disk.
  return "Cannot compare - previous backup files not available";
}

// Each status is N/A when that configuration was not saved, and the file entries are added only
// for saved ones.
void sendSuccessMail(const JobDevice& d, const std::string& summary, const std::string& backupTime,
                     const std::string& runningPath, const std::string& startupPath) {
  try {
    const auto config = mail::loadEmailConfig();
    if (!config.notificationsEnabled || !config.backupNotify) return;
    dbg("[BACKUP] Email notifications are enabled, sending notification...");
    mail::DetailsMap details{{"device", d.name},
                             {"ip", d.address},
                             {"changes_detected", summary},
                             {"backup_time", backupTime},
                             {"running_status", runningPath.empty() ? "N/A" : "SUCCESS"},
                             {"startup_status", startupPath.empty() ? "N/A" : "SUCCESS"}};
    if (!runningPath.empty()) details["running_file"] = runningPath;
    if (!startupPath.empty()) details["startup_file"] = startupPath;
    const auto sent = mail::sendBackupNotification(config, d.name, "SUCCESS", details);
    if (sent.success) dbg("[BACKUP] ✅ Email notification sent successfully");
    else dbg("[BACKUP] ❌ Failed to send email: " + sent.message);
  } catch (const std::exception& e) {
    dbg(std::string("[BACKUP] ❌ Exception sending email notification: ") + e.what());
  }
}

}  // namespace

// Any error is swallowed, so progress reporting never stops a backup. Without a matching session
// and device row, nothing is updated. updated_at uses SQLite's datetime('now'), which is UTC.
void updateBackupProgress(util::Database& db, const std::string& sessionId, std::int64_t deviceId,
                          const std::string& status, int progress, const std::string& message) {
  try {
    db.execute(
        "UPDATE backup_progress SET status = ?, progress = ?, message = ?, updated_at = datetime('now') WHERE "
        "session_id = ? AND device_id = ?",
        {status, std::int64_t{progress}, message, sessionId, deviceId});
  } catch (...) {
  }
}

// Returns false on any error. The callers in this file ignore the result.
bool addBackupLogEntry(util::Database& db, const std::string& sessionId, std::int64_t deviceId,
                       const std::string& level, const std::string& stage, const std::string& message, int progress) {
  try {
    db.execute(
        "INSERT INTO backup_log (session_id, device_id, timestamp, level, stage, message, progress) VALUES (?, ?, "
        "datetime('now'), ?, ?, ?, ?)",
        {sessionId, deviceId, level, stage, message, std::int64_t{progress}});
    return true;
  } catch (...) {
    return false;
  }
}

// Example: "Core SW/1" becomes "Core_SW_1", followed by "_" with the date as YYYYMMDD and "_" with
// the time as HHMMSS. Quote characters are dropped rather than replaced.
std::string backupFileBase(const std::string& deviceName, util::TimePoint now) {
  std::string base;
  for (char c : deviceName) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '"') continue;
    // Blanks, every control character (a NUL would cut the name short) and the characters
    // no file system of ours takes in a name become "_".
    const bool unsafe = byte < 0x20 || byte == 0x7f || c == ' ' || std::string_view("/\\:*?<>|").find(c) != std::string_view::npos;
    base += unsafe ? '_' : c;
  }
  // Room for the date, a "-N" and the suffix in a file system's 255 bytes; never cut inside
  // a UTF-8 character.
  if (base.size() > kMaxFileBaseBytes) {
    std::size_t cut = kMaxFileBaseBytes;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return base + "_" + util::formatTime(now, "%Y%m%d", false) + "_" + util::formatTime(now, "%H%M%S", false);
}

// Creates the folder, then truncates and rewrites the file, including the empty placeholder that
// reserveConfigFileName made. The stream is checked again after close, so a failed flush is
// reported. Every error becomes error text instead of an exception.
SaveResult saveConfigFile(const std::string& folder, const std::string& config, const std::string& fileName) {
  SaveResult result;
  const std::string path = (fs::path(folder) / fileName).string();
  try {
    fs::create_directories(folder);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot open " + path + " for writing");
    out << config;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    dbg("[SAVE_FILE] ✅ Saved config to: " + path);
    result.success = true;
  } catch (const std::exception& e) {
    result.error = std::string("Failed to save file: ") + e.what();
    dbg("[SAVE_FILE] ❌ Error: " + result.error);
  }
  return result;
}

std::string reserveConfigFileName(const std::string& folder, const std::string& base, const std::string& suffix) {
  std::error_code ec;
  // Folder errors are ignored here, because the open below or the later save reports them.
  fs::create_directories(folder, ec);
  std::string name = base + suffix;
  // Tries the bare name first, then "-2", "-3" and so on before the suffix. The file created here
  // is left empty for saveConfigFile to fill.
  for (int n = 2; n <= kMaxFileNameTries; ++n) {
    // Made with O_EXCL, so two sessions backing up the device in the same second can never
    // both be handed one name.
    const int fd = ::open((fs::path(folder) / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return name;  // the write that follows reports why
    name = base + "-" + std::to_string(n) + suffix;
  }
  throw std::runtime_error("no free file name for " + base + suffix + " after " + std::to_string(kMaxFileNameTries) +
                           " tries");
}

NetmikoResult parseBackupReply(const std::string& output) {
  NetmikoResult result;
  std::size_t brace = std::string::npos;
  const std::string text = textFromFirstBrace(output, brace);
  // Logged only when text such as warnings came before the reply.
  if (brace != std::string::npos && brace > 0) dbg("[NETMIKO] Extracted JSON starting at position " + std::to_string(brace));
  util::Json reply;
  try {
    reply = util::Json::parse(text);
  } catch (const std::exception& e) {
    // The whole raw output is kept in the error text, so a garbled reply can be read in the
    // backup's failure message.
    result.error = std::string("Failed to parse Python response: ") + e.what() + "\nOutput: " + output;
    dbg(std::string("[NETMIKO] ❌ JSON parse error: ") + e.what());
    return result;
  }
  try {
    // A missing or mistyped field surfaces as an exception from the require helpers and is
    // reported by the catch below.
    result.success = util::requireBool(reply, "success");
    if (result.success) {
      result.config = util::requireString(reply, "config");
      // The line count is read only for the log; a reply without it still fails the parse.
      const auto lines = util::requireInt(reply, "lines");
      dbg("[NETMIKO] ✅ Backup successful, config lines: " + std::to_string(lines));
    } else {
      result.error = util::requireString(reply, "error");
      dbg("[NETMIKO] ❌ Backup failed: " + result.error);
    }
  } catch (const std::exception& e) {
    result.error = std::string("Failed to execute Python script: ") + e.what();
    dbg(std::string("[NETMIKO] ❌ Exception: ") + e.what());
  }
  return result;
}

NetmikoResult runNetmikoBackup(const JobDevice& d, const std::string& backupType, int timeoutSeconds) {
  NetmikoResult result;
  const auto args = deviceSessionArguments(d, {"--backup-type", backupType}, timeoutSeconds);
  const auto run = runDeviceJobScript("netmiko_backup.py", "backup", d, args, timeoutSeconds, dbg);
  // A missing interpreter or script, or a run that did not complete, ends here with the runner's
  // error text. A finished run is always parsed, whatever its exit code.
  if (!run.error.empty()) {
    result.error = run.error;
    return result;
  }
  return parseBackupReply(run.output);
}

DeviceBackupResult backupDevice(util::Database& db, const std::string& sessionId, std::int64_t deviceId,
                                bool runningWanted, bool startupWanted) {
  DeviceBackupResult result;
  const auto progress = [&](const std::string& status, int value, const std::string& message) {
    updateBackupProgress(db, sessionId, deviceId, status, value, message);
  };
  const auto logEntry = [&](const std::string& level, const std::string& stage, const std::string& message, int value) {
    addBackupLogEntry(db, sessionId, deviceId, level, stage, message, value);
  };
  // Every failure path passes through here, so the progress row ends "failed" carrying the same
  // text as result.error.
  const auto fail = [&](const std::string& error, int at) {
    result.success = false;
    result.error = error;
    progress("failed", at, error);
  };

  std::string runningPath, startupPath;
  try {
    progress("running", 10, "Loading device information...");
    logEntry("info", "init", "Loading device information", 10);
    const auto found = readJobDevice(db, deviceId);
    if (!found) {
      fail("Device not found in database", 0);
      logEntry("error", "failed", result.error, 0);
      // No device exists, so no path is known and form A is used.
      insertFailureRow(db, deviceId, FailureRow::A, "", "Device not found", result.error);
      return result;
    }
    const JobDevice& d = *found;
    dbg("[BACKUP] Starting backup for: " + d.name + " (" + d.address + ")");
    dbg("[BACKUP] Device type: " + d.deviceType + " -> Netmiko: " + d.netmikoType + ", Protocol: " + d.protocol);

    const std::string label = protocolLabel(d.protocol);
    progress("running", 20, "Preparing " + label + " connection...");
    logEntry("info", "prepare", "Preparing " + label + " connection parameters", 20);
    // Computed once so that the running and startup files of one backup share the same time stamp.
    const std::string base = backupFileBase(d.name, util::SystemClock::now());
    const std::string folder = core::getBackupDir();

    std::string runningConfig, startupConfig, runningFile, startupFile;
    double latency = 0;
    // Measures the whole script run, including the interpreter's start and the sign-in, in
    // milliseconds.
    const auto timed = [&](const std::string& type) {
      const auto start = std::chrono::steady_clock::now();
      auto r = runNetmikoBackup(d, type, kBackupScriptTimeoutSeconds);
      latency = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      return r;
    };

    // Fetches, checks and saves one configuration; false when the backup has failed (the
    // failure is recorded). The running configuration's fetch is traced in the debug log.
    const auto backUp = [&](const ConfigKind& k, bool timeIt, std::string& config, std::string& file,
                            std::string& path) {
      progress("running", k.startAt, std::string("Backing up ") + k.name + " via Netmiko...");
      logEntry("info", k.stage, std::string("Retrieving ") + k.name, k.startAt);
      const auto r = timeIt ? timed(k.type) : runNetmikoBackup(d, k.type, kBackupScriptTimeoutSeconds);
      if (k.traced)
        dbg(std::string("[BACKUP] 🔍 Netmiko result - success: ") + (r.success ? "true" : "false") +
            ", config length: " + std::to_string(r.config.size()) + ", SSH latency: " + latencyText(latency) +
            "ms, error: '" + r.error + "'");
      // A failed startup-config row still names the running configuration saved before it.
      const std::string savedBefore = k.failureRow == FailureRow::C ? runningPath : std::string();
      // Unlike the fetch failure below, these failures write no backup_log entry.
      const auto failed = [&](const std::string& error, int at) {
        fail(error, at);
        insertFailureRow(db, deviceId, k.failureRow, savedBefore, result.error, result.error);
        return false;
      };
      if (!r.success) {
        fail(std::string("Failed to backup ") + k.name + ": " + r.error, k.startAt);
        logEntry("error", "backup_failed", result.error, k.startAt);
        insertFailureRow(db, deviceId, k.failureRow, savedBefore, result.error, result.error);
        return false;
      }
      config = r.config;
      if (k.traced) dbg("[BACKUP] 🔍 Assigned runningConfig, length: " + std::to_string(config.size()));
      // A reachability sample is recorded only for the timed fetch and only after it succeeded,
      // even if the size check then fails.
      if (timeIt) recordReachability(db, d, latency);
      if (config.size() < kMinimumConfigSize) return failed(k.tooSmall, k.startAt);
      std::string fileName;
      try {
        // Example suffix: "_running-config.txt", so the names of the two configurations never
        // collide.
        fileName = reserveConfigFileName(folder, base, std::string("_") + k.name + ".txt");
      } catch (const std::exception& e) {
        return failed(std::string("Failed to save file: ") + e.what(), k.startAt + 10);
      }
      const auto saved = saveConfigFile(folder, config, fileName);
      if (!saved.success) return failed(saved.error, k.startAt + 10);
      file = fileName;
      // The history row and the change summary use this full path, while the result reports only
      // the file name.
      path = (fs::path(folder) / file).string();
      dbg(std::string("[BACKUP] ✅ ") + k.title + " saved: " + file + " (" + std::to_string(config.size()) + " bytes)");
      return true;
    };
    // A device that could not be backed up (refused sign-in, no answer, a configuration too
    // short or not saved) is the failure the backup notices are there for.
    if (runningWanted && !backUp(kRunningConfig, true, runningConfig, runningFile, runningPath)) {
      sendFailureMail(db, deviceId, result.error);
      return result;
    }
    // The first fetch of a session measures the device's latency.
    if (startupWanted && !backUp(kStartupConfig, !runningWanted, startupConfig, startupFile, startupPath)) {
      sendFailureMail(db, deviceId, result.error);
      return result;
    }

    progress("running", 75, "Processing backup results...");
    logEntry("info", "process", "Processing backup data", 75);
    progress("running", 80, "Saving backup records...");
    logEntry("info", "save_db", "Recording backup in database", 80);
    const std::string backupTime = util::nowLocalText();

    std::string status = "SUCCESS";
    // Happens only when neither configuration was requested, since each requested one either set
    // its path or returned above.
    const bool nothingSaved = runningPath.empty() && startupPath.empty();
    if (nothingSaved) {
      status = "FAILED";
      fail("No configuration files were saved", 0);
      logEntry("error", "no_files_saved", result.error, 0);
      dbg("[BACKUP] ❌ BACKUP FAILED: No files saved");
    } else {
      dbg("[BACKUP] ✅ Files saved successfully");
      progress("running", 85, "Updating device records...");
      try {
        // Errors are swallowed, so a failed last_backup update never fails the backup. The value
        // is UTC.
        db.execute("UPDATE switches SET last_backup = datetime('now') WHERE id = ?", {deviceId});
      } catch (...) {
      }
    }

    try {
      progress("running", 90, "Creating backup record...");
      // The row is written even when nothing was saved, with status FAILED and both configurations
      // N/A.
      db.execute(
          "INSERT INTO backups (switch_id, timestamp, status, running_config_status, running_config_file, "
          "startup_config_status, startup_config_file) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {deviceId, backupTime, status, std::string(runningPath.empty() ? "N/A" : "SUCCESS"), runningPath,
           std::string(startupPath.empty() ? "N/A" : "SUCCESS"), startupPath});
      dbg("[BACKUP] ✅ Backup record saved to database with status: " + status);
      // With nothing saved, the row above is the only record: no summary and no mail, and the
      // result is already failed.
      if (nothingSaved) return result;

      progress("running", 95, "Analyzing configuration changes...");
      // last_insert_rowid reads the row just inserted on this connection. A missing value makes
      // requireInt64 throw into the database error path.
      const std::int64_t newId = util::requireInt64(db.queryValue("SELECT last_insert_rowid()").value_or(""));
      // Runs after the insert, and it excludes the new id so the new backup is never compared with
      // itself.
      const std::string summary = changeSummary(db, deviceId, newId, runningPath, startupPath);
      db.execute("UPDATE backups SET changes_detected = ? WHERE id = ?", {summary, newId});
      dbg("[BACKUP] Changes: " + summary);

      sendSuccessMail(d, summary, backupTime, runningPath, startupPath);

      dbg("[BACKUP] 🎯 About to mark backup as complete and set result.success = true");
      progress("completed", 100, "Backup completed successfully");
      logEntry("success", "complete", "Backup completed", 100);
      result.success = true;
      // Reports the running file and size when running was saved, and the startup ones otherwise.
      result.fileName = runningFile.empty() ? startupFile : runningFile;
      result.size = static_cast<std::int64_t>(runningConfig.empty() ? startupConfig.size() : runningConfig.size());
      dbg("[BACKUP] ✅ result.success set to TRUE, returning success!");
      return result;
    } catch (const std::exception& e) {
      dbg("[BACKUP] ⚠️  CAUGHT EXCEPTION IN DATABASE TRY BLOCK");
      dbg(std::string("[BACKUP] ❌ Database error: ") + e.what());
      fail(std::string("Database error: ") + e.what(), 80);
      insertFailureRow(db, deviceId, FailureRow::A, "", "Database error", result.error);
      sendFailureMail(db, deviceId, result.error);
      return result;
    }
  } catch (const std::exception& e) {
    dbg("[BACKUP] ⚠️  CAUGHT EXCEPTION IN OUTER TRY BLOCK");
    dbg(std::string("[BACKUP] ❌ Exception: ") + e.what());
    fail(std::string("Backup failed: ") + e.what(), 0);
    insertFailureRow(db, deviceId, FailureRow::A, "", "Exception during backup", result.error);
    sendFailureMail(db, deviceId, result.error);
    return result;
  }
}

}  // namespace jobs
