// The HTTP face of configuration backups: start a backup of a list of devices, poll its
// progress and its log, download a stored configuration file.
//
// The start route is also the backup schedulers' way in: a request with the service token
// needs no session (its guard). Starting returns at once;
// the work runs on the backup engine's thread. The two polling routes lower this thread's
// busy timeout so a poll never waits long on a busy database: a locked database answers
// "still running" with "db_busy" instead of an error. Downloads serve only files inside
// the backup folders.
#include <ctime>
#include <filesystem>

#include "api/request_checks.hpp"
#include "api/routes.hpp"
#include "api/static_files.hpp"
#include "core/database_bootstrap.hpp"
#include "core/databases.hpp"
#include "core/paths.hpp"
#include "core/server_log.hpp"
#include "jobs/backup_engine.hpp"
#include "platform/program_dir.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/file_io.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace api {
namespace {
using util::consoleLine;
using util::Json;

// Content type for the plain error pages of the download route.
const std::string kHtmlUtf8 = "text/html;charset=utf-8";

std::string kindName(const Json& value) { return value.type_name(); }

// Matches the stored options text after lowercasing, so `"Exclude_From_Backup": TRUE` also counts.
// Only the two spacings shown are recognized. A device with no row is not excluded.
bool excludedFromBackup(std::int64_t id) {
  auto options = core::mainDb().queryValue("SELECT backup_options FROM switches WHERE id = ?", {id});
  if (!options) return false;
  const std::string lower = util::toLower(*options);
  return util::contains(lower, "\"exclude_from_backup\":true") || util::contains(lower, "\"exclude_from_backup\": true");
}

void startBackup(const Request& req, Answer& res) {
  // Printed only once the caller has passed the guard, and the body only in part: a caller
  // cannot fill the console.
  consoleLine("[DEBUG] /api/backup/start-orv endpoint HIT!");
  consoleLine("[DEBUG] Request body: " + consoleQuote(req.body));
  consoleLine("[DEBUG] Session validated!");
  consoleLine("[DEBUG] Parsing JSON...");
  // Errors thrown here and below reach the route's failure wrapper, which prefixes them with
  // "Error starting Orv backup: ".
  const Json body = util::parseJson(req.body);
  consoleLine("[DEBUG] JSON parsed successfully!");
  if (!body.is_object() || !body.contains("device_ids")) throw std::invalid_argument("key not found: device_ids");
  const Json& list = body["device_ids"];
  if (!list.is_array()) throw std::invalid_argument("[json.exception.type_error.302] type must be array, but is " + kindName(list));
  consoleLine("[DEBUG] ========== DEVICE ID PARSING ==========");
  consoleLine("[DEBUG] data[device_ids]: " + consoleQuote(util::dumpJson(list)));
  consoleLine("[DEBUG] data[device_ids] type: " + kindName(list));
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& element = list[i];
    // Any element that is not an integer becomes id 0 and is kept in the list. For example, ["5",
    // 7] yields ids 0 and 7.
    const std::int64_t id = element.is_number_integer() ? element.get<std::int64_t>() : 0;
    consoleLine("[DEBUG] ID[" + std::to_string(i) + "] JSON node: " + consoleQuote(util::dumpJson(element)));
    consoleLine("[DEBUG] ID[" + std::to_string(i) + "] JSON kind: " + kindName(element));
    consoleLine("[DEBUG] ID[" + std::to_string(i) + "] Extracted int: " + std::to_string(id));
    ids.push_back(id);
  }
  consoleLine("[DEBUG] Final deviceIds seq: " + jobs::idListText(ids));
  consoleLine("[DEBUG] " + std::string(40, '='));

  std::vector<std::int64_t> kept;
  for (const auto id : ids) {
    if (excludedFromBackup(id)) {
      consoleLine("[BACKUP API] Device " + std::to_string(id) + " is excluded from backup");
      continue;
    }
    kept.push_back(id);
  }
  if (kept.size() != ids.size())
    consoleLine("[BACKUP API] Filtered out " + std::to_string(ids.size() - kept.size()) + " excluded devices");

  // Without options, only the running configuration is backed up. Each flag is overridden only
  // when its key is present.
  bool running = true, startup = false;
  if (body.contains("options")) {
    const Json& options = body["options"];
    if (options.is_object() && options.contains("running_config")) running = util::optBool(options, "running_config");
    if (options.is_object() && options.contains("startup_config")) startup = util::optBool(options, "startup_config");
  }

  // The session id carries the start second and the kept ids in order. For example, ids 3 and 7
  // started at second T give "orv_ssh_T_ids_3_7". The status route later reads the seconds and the
  // "_ids_" marker back out of it.
  std::string sessionId = "orv_ssh_" + std::to_string(std::time(nullptr)) + "_ids_";
  for (std::size_t i = 0; i < kept.size(); ++i) sessionId += (i ? "_" : "") + std::to_string(kept[i]);
  const std::string flags = std::string("running=") + (running ? "true" : "false") + " startup=" + (startup ? "true" : "false");
  consoleLine("[BACKUP API] Starting Orv SSH backup with session: " + sessionId);
  consoleLine("[BACKUP API] Device IDs: " + jobs::idListText(kept));
  consoleLine("[BACKUP API] Device IDs embedded in session: " + sessionId);
  consoleLine("[BACKUP API] Options: " + flags);

  // An empty list starts nothing: there is no thread to run it.
  const int launched = kept.empty() ? 0 : jobs::startBackupOrv(kept, sessionId, running, startup);
  consoleLine("[BACKUP API] Devices launched: " + std::to_string(launched));
  // Both an empty kept list and an engine that launched nothing end here, with a failure that
  // names the debug log path.
  if (launched == 0) {
    consoleLine("[BACKUP API] ERROR: No devices were launched!");
    const std::string logPath = (shared::dataFolder() / "logs" / "orv_backup_debug.log").string();
    res.json(failureReply("Failed to start backup - no devices launched. Check logs at " + logPath));
    return;
  }
  Json reply = Json::object();
  reply["success"] = true;
  reply["backup_id"] = sessionId;
  reply["message"] = "Orv SSH backup started";
  reply["device_count"] = static_cast<std::int64_t>(kept.size());
  reply["devices_launched"] = launched;
  reply["engine"] = "orv-ssh";
  reply["options"] = Json::object();
  reply["options"]["running_config"] = running;
  reply["options"]["startup_config"] = startup;
  res.json(reply);
}

// Errors are sorted by their message text: any message containing "locked" or "busy", in any case,
// counts as a busy database.
bool busyError(const std::exception& e) {
  const std::string lower = util::toLower(e.what());
  return util::contains(lower, "locked") || util::contains(lower, "busy");
}

// Puts back the 5000 ms timeout after a poll has lowered it. A failure here is ignored so that it
// cannot replace the poll's own reply or error.
void restoreBusyTimeout(util::Database& db) {
  try {
    db.exec("PRAGMA busy_timeout=5000");
  } catch (...) {
  }
}

// A session of a process that no longer runs: found unfinished at start-up, or
// "orv_ssh_<seconds>_ids_..." begun in a second before this server's start. Other forms are
// not judged.
bool startedBeforeThisServer(const std::string& sessionId) {
  // Sessions found unfinished at start-up are treated as stale whatever their form.
  if (core::wasInterruptedBackupSession(sessionId)) return true;
  constexpr std::string_view kHead = "orv_ssh_";
  if (!util::startsWith(sessionId, kHead)) return false;
  // The seconds run from after the head up to the next underscore; with no underscore, they run to
  // the end. "orv_ssh_100_ids_4" gives "100".
  const auto end = sessionId.find('_', kHead.size());
  const auto seconds = util::parseInt64(sessionId.substr(kHead.size(), end - kHead.size()));
  if (!seconds) return false;
  const auto start = std::chrono::duration_cast<std::chrono::seconds>(core::serverStartedAt().time_since_epoch());
  // Strictly earlier: a session begun in the same second as the server's start still counts as
  // current.
  return *seconds < start.count();
}

void backupStatus(const Request& req, Answer& res) {
  const std::string sessionId = req.param("id");
  util::Database* db = nullptr;
  try {
    db = &core::mainDb();
    // A short wait for this query only; it is restored right after the rows are read, and in the
    // catch block.
    db->exec("PRAGMA busy_timeout=500");
    const auto rows = db->query(
        "SELECT device_id, status, progress, message, updated_at FROM backup_progress WHERE session_id = ? ORDER BY "
        "device_id",
        {sessionId});
    restoreBusyTimeout(*db);
    std::int64_t completed = 0, failed = 0;
    Json devices = Json::array();
    for (const auto& row : rows) {
      Json device = Json::object();
      const std::int64_t id = row.integer(0);
      // Status is trimmed and lowercased before it is compared, so " Success" counts as completed.
      const std::string status = util::toLower(util::trimBlank(row[1]));
      const std::int64_t progress = row.integer(2);
      device["device_id"] = id;
      device["status"] = status;
      device["progress"] = progress;
      device["message"] = row[3];
      device["updated_at"] = row[4];
      devices.push_back(std::move(device));
      const std::string idText = std::to_string(id);
      consoleLine("[BACKUP_STATUS_API] Device " + idText + ": status='" + status + "' progress=" + std::to_string(progress) + "%");
      if (status == "success" || status == "completed") {
        ++completed;
        consoleLine("[BACKUP_STATUS_API] Device " + idText + " counted as COMPLETED");
      } else if (status == "failed" || status == "error") {
        ++failed;
        consoleLine("[BACKUP_STATUS_API] Device " + idText + " counted as FAILED");
      } else {
        consoleLine("[BACKUP_STATUS_API] Device " + idText + " is still RUNNING");
      }
    }
    const auto total = static_cast<std::int64_t>(rows.size());
    bool running = false, starting = false;
    if (total > 0) {
      // The session is running while any row is neither completed nor failed. For example, 3 rows
      // with 1 success and 1 failed leave 1 pending, so is_running is true.
      running = completed + failed < total;
    } else {
      // With no rows yet, an id carrying "_ids_" is taken as a backup that is still starting. Any
      // other id means nothing is running.
      running = starting = util::contains(sessionId, "_ids_");
      if (starting && startedBeforeThisServer(sessionId)) {
        // Its rows went with the restart (recorded as failed then): it will never start.
        running = starting = false;
        consoleLine("[BACKUP_STATUS_API] No records and the session began before the server started - backup not running");
      } else {
        consoleLine(starting ? "[BACKUP_STATUS_API] No records yet but valid session ID - backup is STARTING"
                             : "[BACKUP_STATUS_API] No records and invalid session ID - backup not running");
      }
    }
    consoleLine("[BACKUP_STATUS_API] Summary: total=" + std::to_string(total) + " completed=" + std::to_string(completed) +
                " failed=" + std::to_string(failed) + " is_running=" + (running ? "true" : "false") +
                " is_starting=" + (starting ? "true" : "false"));
    Json reply = Json::object();
    reply["session_id"] = sessionId;
    reply["total"] = total;
    reply["completed"] = completed;
    reply["failed"] = failed;
    reply["devices"] = std::move(devices);
    reply["is_running"] = running;
    reply["is_starting"] = starting;
    res.json(reply);
  } catch (const std::exception& e) {
    // The timeout is restored only if the database was reached before the error.
    if (db) restoreBusyTimeout(*db);
    if (busyError(e)) {
      consoleLine("[BACKUP_STATUS_API] Database busy, returning temporary status");
      // The busy reply claims the backup is still running, so a poller keeps polling. It has no
      // is_starting field.
      Json reply = Json::object();
      reply["session_id"] = sessionId;
      reply["total"] = 0;
      reply["completed"] = 0;
      reply["failed"] = 0;
      reply["devices"] = Json::array();
      reply["is_running"] = true;
      reply["db_busy"] = true;
      res.json(reply);
      return;
    }
    consoleLine(std::string("Error reading backup status: ") + e.what());
    res.json(failureReply(e.what()));
  }
}

void backupLog(const Request& req, Answer& res) {
  const std::string sessionId = req.param("id");
  util::Database* db = nullptr;
  try {
    // A non-numeric since throws and is caught below as an ordinary failure. 0 or a negative value
    // returns the whole log.
    const std::int64_t since = req.hasParam("since") ? util::requireInt64(req.param("since")) : 0;
    db = &core::mainDb();
    db->exec("PRAGMA busy_timeout=500");
    // Log ids only grow, so passing back the last id seen fetches only newer lines.
    const auto rows =
        since > 0 ? db->query("SELECT id, device_id, device_name, timestamp, level, stage, message, progress FROM "
                              "backup_log WHERE session_id = ? AND id > ? ORDER BY id ASC",
                              {sessionId, since})
                  : db->query("SELECT id, device_id, device_name, timestamp, level, stage, message, progress FROM "
                              "backup_log WHERE session_id = ? ORDER BY id ASC",
                              {sessionId});
    Json messages = Json::array();
    for (const auto& row : rows) {
      Json m = Json::object();
      m["id"] = row.integer(0);
      m["device_id"] = row.integer(1);
      m["device_name"] = row[2];
      m["timestamp"] = row[3];
      m["level"] = row[4];
      m["stage"] = row[5];
      m["message"] = row[6];
      m["progress"] = row.integer(7);
      messages.push_back(std::move(m));
    }
    std::int64_t total = 0, success = 0, failed = 0, running = 0;
    // GROUP BY gives one row per distinct status. The text is compared as stored, without
    // lowercasing. Statuses outside the listed ones add only to total.
    for (const auto& row : db->query("SELECT status, COUNT(*) FROM backup_progress WHERE session_id = ? GROUP BY status",
                                     {sessionId})) {
      const std::int64_t count = row.integer(1);
      total += count;
      if (row[0] == "success" || row[0] == "completed") success = count;
      else if (row[0] == "failed") failed = count;
      else if (row[0] == "running" || row[0] == "connecting") running += count;
    }
    // Restored only after both queries, so the progress query also runs under the short timeout.
    restoreBusyTimeout(*db);
    Json reply = Json::object();
    reply["session_id"] = sessionId;
    reply["messages"] = std::move(messages);
    reply["summary"] = Json::object();
    reply["summary"]["total"] = total;
    reply["summary"]["success"] = success;
    reply["summary"]["failed"] = failed;
    reply["summary"]["running"] = running;
    // is_running here depends only on rows in running or connecting, not on total minus finished
    // as in the status route.
    reply["summary"]["is_running"] = running >= 1;
    res.json(reply);
  } catch (const std::exception& e) {
    if (db) restoreBusyTimeout(*db);
    if (busyError(e)) {
      consoleLine("[BACKUP_LOG_API] Database busy, returning empty logs");
      Json reply = Json::object();
      reply["session_id"] = sessionId;
      reply["messages"] = Json::array();
      reply["summary"] = Json::object();
      reply["summary"]["total"] = 0;
      reply["summary"]["success"] = 0;
      reply["summary"]["failed"] = 0;
      reply["summary"]["running"] = 0;
      reply["summary"]["is_running"] = true;
      reply["db_busy"] = true;
      res.json(reply);
      return;
    }
    consoleLine(std::string("Error reading backup log: ") + e.what());
    res.json(failureReply(e.what()));
  }
}

// The folders whose files may be downloaded: the backup folder in use and the "backups"
// folder beside the program (where imported configuration files go).
bool insideBackupFolders(const fs::path& file) {
  // Each folder counts only if it exists. The reverse containment test rejects a path that the
  // folder itself lies within.
  for (const fs::path& folder : {fs::path(core::getBackupDir()), platform::programDir() / "backups"}) {
    if (util::isDirectory(folder) && util::isWithinFolder(file, folder) && !util::isWithinFolder(folder, file))
      return true;
  }
  return false;
}

// A file a `backups` row names, wherever it lies (an older installation's backup folder):
// the history lists it, so it can be downloaded. The path must be the stored text itself.
bool recordedBackupFile(const std::string& path) {
  // An exact text match against any of the three file columns, so a path written differently from
  // the stored one does not match.
  return core::mainDb()
      .queryOne("SELECT 1 FROM backups WHERE running_config_file = ? OR startup_config_file = ? OR "
                "vlan_config_file = ? LIMIT 1",
                {path, path, path})
      .has_value();
}

void downloadBackup(const Request& req, Answer& res) {
  const std::string requested = req.param("file");
  // A missing parameter gets 400. Every later refusal, including a path outside the allowed
  // folders, gets 404.
  if (requested.empty()) {
    res.send(400, "Missing file parameter", kHtmlUtf8);
    return;
  }
  try {
    // Single and double quotes are removed anywhere in the text before trimming. For example,
    // `'"/b/x.cfg"'` becomes `/b/x.cfg`.
    const std::string path = util::trimBlank(util::replaceAll(util::replaceAll(requested, "'", ""), "\"", ""));
    consoleLine("[Download] Requested file: " + path);
    // The cheap file check runs first; the database is queried only when the file exists and lies
    // outside both folders.
    if (path.empty() || !isRegularFile(path) || !(insideBackupFolders(path) || recordedBackupFile(path))) {
      consoleLine("[Download] File not found: " + path);
      res.send(404, "File not found", kHtmlUtf8);
      return;
    }
    // The file is sent as plain text. A read error is caught below and answered with 500 and the
    // error message.
    res.send(200, util::readFileOrThrow(path), "text/plain");
  } catch (const std::exception& e) {
    consoleLine(std::string("[ERROR] Download backup failed: ") + e.what());
    res.send(500, std::string("Server error: ") + e.what(), kHtmlUtf8);
  }
}

}  // namespace

void registerBackupRoutes(RouteTable& t) {
  RouteOptions startOptions;
  startOptions.readOnlyError = "Insufficient permissions";
  startOptions.sessionRefusedLine = "[DEBUG] Session validation FAILED!";
  // The scheduler's service token or an operator session can start a backup. The options set the
  // text of the read-only refusal and the console line printed when a session is refused.
  t.add("POST", "/api/backup/start-orv", Guard::ServiceTokenOrOperator,
        replyingFailures(startBackup, "Error starting Orv backup: "), std::move(startOptions));
  // The two polling routes and the download route are not wrapped in replyingFailures: each
  // catches its own errors and builds its own reply.
  t.add("GET", "/api/backup/status/@id", Guard::Session, backupStatus);
  t.add("GET", "/api/backup/log/@id", Guard::Session, backupLog);
  // The download route's guard is Session401Text rather than the Session guard of the polling
  // routes.
  t.add("GET", "/api/download-backup", Guard::Session401Text, downloadBackup);
}

}  // namespace api
