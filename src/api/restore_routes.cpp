// Restores and the live comparison behind them: compare a stored configuration with the
// one the device runs now, start a restore of a stored file, of chosen sections of it or
// of typed commands, and poll the restore's progress.
//
// Starting a restore changes a device, so it needs the operator or admin role; the
// history records the signed-in user. Files written for custom and smart restores get a
// name of their own even when two restores start in the same second.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "api/request_body.hpp"
#include "api/request_checks.hpp"
#include "api/routes.hpp"
#include "core/databases.hpp"
#include "jobs/job_device.hpp"
#include "jobs/live_config.hpp"
#include "jobs/restore_engine.hpp"
#include "jobs/restore_sections.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace api {
namespace {
using util::consoleLine;
using util::Json;


// Lines of a text as a set: split at line feeds, blank-trimmed, empty ones left out.
std::set<std::string> lineSet(const std::string& text) {
  // Because the lines go into a set, a line repeated in a text counts once and their order is
  // lost. Two configurations holding the same lines in another order compare as equal.
  std::set<std::string> set;
  for (const auto& piece : util::split(text, '\n')) {
    std::string line = util::trimBlank(piece);
    if (!line.empty()) set.insert(std::move(line));
  }
  return set;
}

// Counts as "added" each distinct backup line missing from the live configuration, and as
// "removed" each live line missing from the backup. Example: backup {a, b} and live {b, c} give
// added 1, removed 1, total 2. "modified" and "unchanged" are always 0 and "differences" is always
// empty.
void compare(const Request& req, Answer& res) {
  const Json body = parseBody(req.body);
  // Only the presence of the three keys is checked here. Their values are read afterwards by
  // optInt and optString.
  if (!body.is_object() || !body.contains("device_id") || !body.contains("backup_id") || !body.contains("config_type")) {
    res.json(failureReply("Missing required parameters"));
    return;
  }
  const std::int64_t deviceId = util::optInt(body, "device_id");
  const std::int64_t backupId = util::optInt(body, "backup_id");
  const std::string configType = util::optString(body, "config_type");
  consoleLine("[RESTORE COMPARE] Starting comparison:");
  consoleLine("  Device ID: " + std::to_string(deviceId));
  consoleLine("  Backup ID: " + std::to_string(backupId));
  consoleLine("  Config Type: " + consoleQuote(configType));

  auto& db = core::mainDb();
  // The remaining selected columns are not read by this function.
  auto device = db.queryOne(
      "SELECT name, ip, port, username, password, enable_password, device_type FROM switches WHERE id = ?", {deviceId});
  if (!device) {
    res.json(failureReply("Device not found"));
    return;
  }
  const std::string name = jobs::cleanCell((*device)[0]);
  const std::string ip = jobs::cleanCell((*device)[1]);
  (void)device->integer(2);
  auto backup = db.queryOne("SELECT running_config_file, startup_config_file FROM backups WHERE id = ?", {backupId});
  if (!backup) {
    res.json(failureReply("Backup not found"));
    return;
  }
  // Only "startup" selects the startup file; every other config_type, "running" included, compares
  // against the running file. An empty column or the text "NULL" counts as no file.
  const std::string file = util::trimBlank(configType == "startup" ? (*backup)[1] : (*backup)[0]);
  if (file.empty() || file == "NULL" || !util::pathExists(file)) {
    res.json(failureReply("Backup file not found"));
    return;
  }
  // A read failure throws, and the replyingFailures wrapper set up at registration turns it into
  // the failure reply.
  const std::string stored = util::readFileOrThrow(file);
  consoleLine("[RESTORE COMPARE] Backup file: " + file);
  consoleLine("[RESTORE COMPARE] Backup size: " + std::to_string(stored.size()) + " bytes");
  consoleLine("[RESTORE COMPARE] Connecting to device via Netmiko...");
  consoleLine("[RESTORE COMPARE] Retrieving current configuration via Netmiko...");
  // This contacts the device, which is why the route is wrapped in limitedSlowWork.
  const auto live = jobs::getDeviceConfig(deviceId, configType);
  if (!live.success) {
    res.json(failureReply("Failed to retrieve current config: " + live.error));
    return;
  }
  consoleLine("[RESTORE COMPARE] Current config retrieved: " + std::to_string(live.config.size()) + " bytes");
  // These counts come from the raw split and include blank and repeated lines, so they can exceed
  // the set sizes used below.
  consoleLine("[RESTORE COMPARE] Backup lines: " + std::to_string(util::split(stored, '\n').size()));
  consoleLine("[RESTORE COMPARE] Current lines: " + std::to_string(util::split(live.config, '\n').size()));
  const auto backupLines = lineSet(stored);
  const auto currentLines = lineSet(live.config);
  std::int64_t added = 0, removed = 0;
  for (const auto& line : backupLines) added += currentLines.count(line) ? 0 : 1;
  for (const auto& line : currentLines) removed += backupLines.count(line) ? 0 : 1;
  consoleLine("[RESTORE COMPARE] Comparison complete:");
  consoleLine("  Lines to add: " + std::to_string(added));
  consoleLine("  Lines to remove: " + std::to_string(removed));

  // Both full texts go back with the counts, so the page can lay the two configurations side by
  // side.
  Json reply = Json::object();
  reply["success"] = true;
  reply["differences"] = Json::array();
  reply["summary"] = Json::object();
  reply["summary"]["added"] = added;
  reply["summary"]["modified"] = 0;
  reply["summary"]["removed"] = removed;
  reply["summary"]["unchanged"] = 0;
  reply["summary"]["total"] = added + removed;
  reply["deviceName"] = name;
  reply["deviceIp"] = ip;
  reply["configType"] = configType;
  reply["current_config"] = live.config;
  reply["backup_config"] = stored;
  res.json(reply);
}

// Creates `prefix`_yyyyMMdd_HHmmss.cfg in the data folder's "temp" with `content`; a name
// already taken (another restore in the same second) gets "-2", "-3", ... after the time.
std::string writeRestoreFile(const std::string& prefix, const std::string& content) {
  // Each call builds one stamp and then tries names in turn: the plain name, then "-2" up to
  // "-1000". Creation uses O_EXCL, so two concurrent restores in the same second can never be
  // handed the same file.
  const fs::path folder = shared::dataFolder() / "temp";
  fs::create_directories(folder);
  const auto now = util::SystemClock::now();
  const std::string stamp = util::formatTime(now, "%Y%m%d", false) + "_" + util::formatTime(now, "%H%M%S", false);
  for (int n = 1;; ++n) {
    const fs::path path = folder / (prefix + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".cfg");
    // The file is created only if the name is free, readable by owner and group, and not inherited
    // by processes the server starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0) {
      // A name that is taken moves on to the next suffix. The thousandth taken name, or any other
      // error, throws with the path.
      if (errno == EEXIST && n < 1000) continue;
      throw std::runtime_error(std::string("cannot create ") + path.string() + ": " + std::strerror(errno));
    }
    // One write call must take the whole content; a short write counts as a failure. errno is
    // saved because close may overwrite it.
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const int savedErrno = errno;
    ::close(fd);
    if (!ok) throw std::runtime_error(std::string("cannot write ") + path.string() + ": " + std::strerror(savedErrno));
    return path.string();
  }
}

// A restore of commands the user typed: printed (the first 30 lines) and written to a file.
std::optional<std::string> customRestoreFile(const std::string& custom, Answer& res) {
  // A trailing line feed yields a final empty piece, which is counted and printed like any other
  // line.
  const auto lines = util::split(custom, '\n');
  const std::string rule = "[RESTORE] " + std::string(40, '=');
  consoleLine(rule);
  consoleLine("[RESTORE] CUSTOM COMMANDS RECEIVED FROM FRONTEND");
  consoleLine("[RESTORE] Total lines: " + std::to_string(lines.size()));
  consoleLine(rule);
  // Lines are numbered from 0 in the console, and only the first 30 are printed.
  for (std::size_t i = 0; i < lines.size() && i < 30; ++i)
    consoleLine("[RESTORE CMD " + std::to_string(i) + "] " + lines[i]);
  if (lines.size() > 30) consoleLine("[RESTORE] ... (" + std::to_string(lines.size() - 30) + " more lines)");
  consoleLine(rule);
  std::string file;
  try {
    // A write failure is answered here and signalled by nullopt, so execute stops without
    // inserting a progress row.
    file = writeRestoreFile("custom_restore_", custom);
  } catch (const std::exception& e) {
    res.json(failureReply(std::string("Failed to write custom commands: ") + e.what()));
    return std::nullopt;
  }
  consoleLine("[RESTORE] Custom commands written to: " + file);
  return file;
}

// A restore of the chosen sections of the stored backup, written to a file of their own.
std::optional<std::string> smartRestoreFile(util::Database& db, const Json& body, std::int64_t deviceId,
                                            const std::string& storedFile, Answer& res) {
  consoleLine("[RESTORE] Smart Restore mode - filtering by selected sections");
  // Unlike full mode, the file must exist now, because its content is parsed before anything is
  // written.
  if (storedFile.empty() || storedFile == "NULL" || !util::pathExists(storedFile)) {
    res.json(failureReply("Backup file not found"));
    return std::nullopt;
  }
  const std::string stored = util::readFileOrThrow(storedFile);
  // The device type is only printed, but a device without a type row refuses the restore.
  auto type = db.queryValue("SELECT device_type FROM switches WHERE id = ?", {deviceId});
  if (!type) {
    res.json(failureReply("Device type not found"));
    return std::nullopt;
  }
  consoleLine("[RESTORE] Device type: " + *type);
  const auto sections = jobs::parseRestoreSections(stored);
  consoleLine("[RESTORE] Parsed " + std::to_string(sections.size()) + " sections from backup");
  // execute calls this only when the body contains "selected_sections", so the key is present.
  const Json& list = body["selected_sections"];
  // The exception reaches replyingFailures, which answers "Server error: " and the message.
  if (!list.is_array()) throw std::invalid_argument("selected_sections must be a list of section names");
  std::vector<std::string> selected;
  // Non-string entries are kept as empty names, so the logged count matches the list's length.
  for (const auto& element : list) selected.push_back(element.is_string() ? element.get<std::string>() : "");
  consoleLine("[RESTORE] Selected sections count: " + std::to_string(selected.size()));
  std::size_t included = 0;
  // `included` is filled in by the filter with the number of sections it kept.
  const std::string filtered = jobs::filterRestoreSections(sections, selected, included);
  consoleLine("[RESTORE] Included " + std::to_string(included) + " sections in filtered config");
  // When nothing is left after filtering, no file is written and the restore is refused.
  if (filtered.empty()) {
    res.json(failureReply("No sections selected for restore"));
    return std::nullopt;
  }
  // A write failure here throws rather than being answered, and the route's wrapper replies.
  const std::string file = writeRestoreFile("smart_restore_", filtered);
  consoleLine("[RESTORE] Smart restore config written to: " + file);
  consoleLine("[RESTORE] Config size: " + std::to_string(filtered.size()) + " bytes");
  return file;
}

// A restore of the whole stored backup file.
std::optional<std::string> fullRestoreFile(const std::string& storedFile, Answer& res) {
  consoleLine("[RESTORE] Full Restore mode - using complete backup file");
  // The file's existence is not checked here. execute checks it after inserting the progress row,
  // so a missing file leaves that row marked failed.
  if (storedFile.empty() || storedFile == "NULL") {
    res.json(failureReply("Configuration file not found for restore target"));
    return std::nullopt;
  }
  return storedFile;
}

void execute(const Request& req, Answer& res) {
  // Order of steps: validate the body and target, check the device and backup, choose the file for
  // the mode, record the progress row, confirm the file exists, then start the engine.
  const Json body = parseBody(req.body);
  if (!body.is_object() || !body.contains("device_id") || !body.contains("backup_id") ||
      !body.contains("restore_target")) {
    res.json(failureReply("Missing required parameters"));
    return;
  }
  const std::int64_t deviceId = util::optInt(body, "device_id");
  const std::int64_t backupId = util::optInt(body, "backup_id");
  const std::string target = util::optString(body, "restore_target");
  const std::string custom = util::optString(body, "custom_commands");
  // Non-empty custom commands win over smart mode. Smart mode without "selected_sections" falls
  // back to a full restore.
  const bool customMode = !custom.empty();
  const bool smart = util::optBool(body, "smart_restore");
  const bool hasSections = body.contains("selected_sections");
  // The session id is made before any validation, so even refused requests print one.
  const std::string sessionId = jobs::newRestoreSessionId();
  const auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
  consoleLine("[RESTORE] Starting restore operation:");
  consoleLine("  Device ID: " + std::to_string(deviceId));
  consoleLine("  Backup ID: " + std::to_string(backupId));
  consoleLine("  Target: " + target);
  consoleLine("  Session ID: " + sessionId);
  consoleLine("  Custom Commands: " + yes(customMode));
  consoleLine("  Smart Restore: " + yes(smart));
  consoleLine("  Has Selected Sections: " + yes(hasSections));
  // The script applies to the running or the startup configuration; anything else
  // would only fail on the device.
  if (target != "running" && target != "startup") {
    res.json(failureReply("Invalid restore target: '" + target + "' (running or startup)"));
    return;
  }

  // The device's columns are not used; only the row's existence is checked.
  auto& db = core::mainDb();
  if (!db.queryOne("SELECT name, ip FROM switches WHERE id = ?", {deviceId})) {
    res.json(failureReply("Device not found"));
    return;
  }
  auto backup = db.queryOne("SELECT running_config_file, startup_config_file FROM backups WHERE id = ?", {backupId});
  if (!backup) {
    res.json(failureReply("Backup not found"));
    return;
  }
  // By this point the target is "running" or "startup", so it picks exactly one of the two
  // columns.
  const std::string storedFile = util::trimBlank(target == "startup" ? (*backup)[1] : (*backup)[0]);

  // The file the restore applies, one function per mode; a refusal has been answered when
  // there is none.
  const std::optional<std::string> chosen = customMode           ? customRestoreFile(custom, res)
                                            : smart && hasSections ? smartRestoreFile(db, body, deviceId, storedFile, res)
                                                                   : fullRestoreFile(storedFile, res);
  // Each mode function has already written the failure reply when it returns nullopt.
  if (!chosen) return;
  const std::string& file = *chosen;

  // The row exists before the engine starts, so a poll of this session sees "initializing" rather
  // than nothing. OR REPLACE overwrites any row already stored under the same session id.
  db.execute(
      "INSERT OR REPLACE INTO restore_progress (session_id, device_id, backup_id, restore_target, status, progress, "
      "message, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {sessionId, deviceId, backupId, target, std::string("initializing"), std::int64_t{0},
       std::string("Restore initiated"), util::formatIsoLocal(util::SystemClock::now())});
  consoleLine("[RESTORE] Starting Orv restore operation:");
  consoleLine("  Config File: " + file);
  consoleLine("  Target: " + target);
  // Marks this session's row failed, prints the message and answers with it. Used only after the
  // row has been inserted.
  const auto markFailed = [&](const std::string& message) {
    consoleLine("[ERROR] " + message);
    db.execute("UPDATE restore_progress SET status = 'failed', message = ? WHERE session_id = ?", {message, sessionId});
    res.json(failureReply(message));
  };
  if (!util::pathExists(file)) {
    markFailed("Config file not found: " + file);
    return;
  }
  jobs::RestoreRequest request;
  request.deviceId = deviceId;
  request.backupId = backupId;
  request.sessionId = sessionId;
  request.filePath = file;
  request.target = target;
  // The route's OperatorOrAdmin guard has already checked the session, so the username is that of
  // a signed-in user.
  request.performedBy = req.session().username;
  bool started = false;
  try {
    // The engine can refuse by returning false or by throwing; the two cases are handled
    // separately below.
    started = jobs::startRestoreOrv(request);
  } catch (const std::exception& e) {
    markFailed(std::string("Failed to start restore: ") + e.what());
    return;
  }
  if (!started) {
    consoleLine("[ERROR] Failed to start restore operation");
    // The engine ends the session's row "failed" once it has written it; a start that
    // failed before that must not leave this "initializing" row for the poll forever.
    try {
      // The status condition keeps this from overwriting a row the engine has already moved on.
      // Its own failure is only printed, and the refusal is sent anyway.
      db.execute(
          "UPDATE restore_progress SET status = 'failed', message = ? WHERE session_id = ? AND status = "
          "'initializing'",
          {std::string("Failed to start restore operation"), sessionId});
    } catch (const std::exception& e) {
      consoleLine(std::string("[ERROR] Could not mark the restore failed: ") + e.what());
    }
    res.json(failureReply("Failed to start restore operation"));
    return;
  }
  consoleLine("[RESTORE] ✅ Orv restore operation started successfully");
  Json reply = Json::object();
  reply["success"] = true;
  reply["session_id"] = sessionId;
  // restore_id carries the same value as session_id.
  reply["restore_id"] = sessionId;
  reply["message"] = "Restore operation initiated";
  reply["device_id"] = deviceId;
  reply["backup_id"] = backupId;
  reply["restore_target"] = target;
  res.json(reply);
}

// An unknown session id is not an error: with no row it answers success with status
// "initializing", as before the engine writes anything. Only the first row is used.
void progress(const Request& req, Answer& res) {
  const std::string sessionId = req.param("sessionId");
  consoleLine("[RESTORE] Progress query for session: " + sessionId);
  const auto rows = core::mainDb().query(
      "SELECT device_id, backup_id, restore_target, status, progress, message, updated_at FROM restore_progress WHERE "
      "session_id = ?",
      {sessionId});
  consoleLine("[RESTORE] Progress query returned " + std::to_string(rows.size()) + " rows");
  Json reply = Json::object();
  reply["success"] = true;
  reply["session_id"] = sessionId;
  if (rows.empty()) {
    consoleLine("[RESTORE] No progress found for session: " + sessionId);
    reply["status"] = "initializing";
    reply["progress"] = 0;
    reply["message"] = "Restore initiated, waiting for Python script...";
    res.json(reply);
    return;
  }
  const auto& row = rows.front();
  const std::string status = util::trimBlank(row[3]);
  const std::int64_t pct = row.integer(4);
  const std::string message = util::trimBlank(row[5]);
  consoleLine("[RESTORE] Progress: status=" + status + " progress=" + std::to_string(pct) + " message=" + message);
  reply["device_id"] = row.integer(0);
  reply["backup_id"] = row.integer(1);
  reply["restore_target"] = util::trimBlank(row[2]);
  reply["status"] = status;
  reply["progress"] = pct;
  reply["message"] = message;
  reply["updated_at"] = util::trimBlank(row[6]);
  res.json(reply);
}

}  // namespace

void registerRestoreRoutes(RouteTable& t) {
  // Any signed-in session may compare, but only up to the shared slow-work limit, because each
  // comparison fetches a live configuration. Starting a restore changes a device and needs the
  // operator or admin role.
  t.add("POST", "/api/restore/compare", Guard::Session,
        limitedSlowWork(replyingFailures(compare, "[RESTORE COMPARE ERROR] ")));
  t.add("POST", "/api/restore/execute", Guard::OperatorOrAdmin,
        replyingFailures(execute, "[ERROR] Restore execute failed: ", "Server error: "));
  t.add("GET", "/api/restore/progress/@sessionId", Guard::Session,
        replyingFailures(progress, "[ERROR] Restore progress query failed: ", "Server error: "));
}

}  // namespace api
