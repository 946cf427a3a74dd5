// The device type goes to the script as stored: the script maps it itself. The final
// "completed" row is retried while the database is locked, because losing it would show a
// finished run as running for ever; the other progress writes are best effort.
#include "jobs/batch_engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "core/paths.hpp"
#include "jobs/bridge_runner.hpp"
#include "jobs/job_log.hpp"
#include "platform/program_dir.hpp"
#include "shared/data_folder.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace jobs {
namespace {

// Runs a list of commands on one device through a Python script and tracks it in a batch_progress
// row. startBatchOrv opens switches.db, creates the table if needed, inserts a "pending" row,
// writes batch_session.txt and starts a detached thread on a copy of the request. That thread
// (batchExecute) opens its own connection, locates netmiko_batch.py, runs it with batchArguments
// and turns its JSON reply into a BatchOutcome through parseBatchReply. The row moves to "running"
// 10, "running" 30, then "completed" 100 or "failed" 0. getBatchStatus reads the newest row for a
// session and device.
const auto& log = batchDebugLog;

// Local time in ISO form, for created_at and updated_at.
std::string isoNow() { return util::formatIsoLocal(util::SystemClock::now()); }

// Errors are swallowed: if the table still does not exist, the insert in startBatchOrv fails and
// reports it.
void createTable(util::Database& db) {
  try {
    db.exec(
        "CREATE TABLE IF NOT EXISTS batch_progress (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL, "
        "device_id INTEGER NOT NULL, status TEXT DEFAULT 'pending', progress INTEGER DEFAULT 0, message TEXT, output "
        "TEXT, created_at TEXT, updated_at TEXT)");
  } catch (...) {
  }
}

// Any non-empty secret becomes eight stars and an empty one stays empty, so the session file shows
// whether a password was given without holding it.
std::string masked(const std::string& secret) { return secret.empty() ? "" : "********"; }

// Best effort: a failed write is dropped. It changes every row of the session and device, and with
// no such row nothing changes.
void update(util::Database& db, const BatchRequest& r, const char* status, int progress, const std::string& message) {
  try {
    db.execute("UPDATE batch_progress SET status = ?, progress = ?, message = ?, updated_at = ? WHERE session_id = ? AND "
               "device_id = ?",
               {std::string(status), std::int64_t{progress}, message, isoNow(), r.sessionId, r.deviceId});
  } catch (...) {
  }
}

// "Commands executed successfully", or which commands the device answered with an error.
std::string refusedCommandsMessage(const util::Json& reply) {
  // Example: seven entries in "refused" name the first five as 'command' (error), then " and 2
  // more". A missing, non-array or empty "refused" reads as full success. Non-object entries are
  // skipped yet still counted, so they fall into the "more"; an entry without a string command
  // shows as ''.
  const auto it = reply.find("refused");
  if (it == reply.end() || !it->is_array() || it->empty()) return "Commands executed successfully";
  constexpr std::size_t kNamed = 5;
  std::vector<std::string> named;
  for (const auto& entry : *it) {
    if (named.size() == kNamed) break;
    if (!entry.is_object()) continue;
    const auto command = entry.find("command");
    const auto error = entry.find("error");
    std::string text = "'" + (command != entry.end() && command->is_string() ? command->get<std::string>() : "") + "'";
    if (error != entry.end() && error->is_string()) text += " (" + error->get<std::string>() + ")";
    named.push_back(std::move(text));
  }
  const std::size_t count = it->size();
  std::string message = "Commands executed, but the device refused " + std::to_string(count) +
                        (count == 1 ? " command: " : " commands: ") + util::join(named, ", ");
  if (count > named.size()) message += " and " + std::to_string(count - named.size()) + " more";
  return message;
}

// Only std::exception is caught; the request is this thread's own copy.
void batchThread(BatchRequest request) {
  try {
    batchExecute(request);
  } catch (const std::exception& e) {
    log(std::string("[BATCH_THREAD] ❌ ERROR: ") + e.what());
  }
}

}  // namespace

// Each statement waits up to 30 s for a lock before failing, on every connection this file opens.
void setBusyTimeout(util::Database& db) { db.exec("PRAGMA busy_timeout=30000"); }

// Example: at second 100, the third call in this process, for device 7, gives "batch_100_3_7"; the
// process-wide atomic counter keeps ids made in the same second apart, even for the same device.
std::string newBatchSessionId(std::int64_t deviceId) {
  static std::atomic<std::uint64_t> counter{0};
  return "batch_" + std::to_string(std::time(nullptr)) + "_" + std::to_string(++counter) + "_" + std::to_string(deviceId);
}

// Text before the first "{" is skipped, so lines printed ahead of the JSON do no harm; everything
// from it on must parse. Any exception while parsing or reading the fields, such as a missing
// "success", gives success false and "Failed to parse result: ..."; a reply with success false
// gives its "error" string or a fixed text. On success the device output goes under a header of
// two 71-character rules naming the device.
BatchOutcome parseBatchReply(const std::string& rawOutput, const std::string& deviceName, const std::string& address) {
  BatchOutcome outcome;
  try {
    const std::string output = util::trimBlank(rawOutput);
    const auto brace = output.find('{');
    if (brace == std::string::npos) throw std::runtime_error("No JSON found in output");
    const util::Json reply = util::Json::parse(output.substr(brace));
    if (reply.at("success").get<bool>()) {
      const auto& text = reply.at("output");
      const std::string deviceOutput = text.is_string() ? text.get<std::string>() : std::string();
      const std::string rule(71, '=');
      outcome.success = true;
      outcome.output = "\n" + rule + "\nDevice: " + deviceName + " (" + address + ")\n" + rule + "\n\n" + deviceOutput;
      outcome.message = refusedCommandsMessage(reply);
    } else {
      const auto it = reply.find("error");
      outcome.error = it != reply.end() && it->is_string() ? it->get<std::string>() : "Command execution failed";
      log("[BATCH_THREAD] ❌ Batch execution failed: " + outcome.error);
    }
  } catch (const std::exception& e) {
    outcome.success = false;
    outcome.error = std::string("Failed to parse result: ") + e.what();
    log("[BATCH_THREAD] ❌ " + outcome.error);
  }
  return outcome;
}

// Blank commands are dropped after trimming, and the rest are joined by newlines and
// base64-encoded so the whole list travels as one argument; the enable password is passed only
// when set.
std::vector<std::string> batchArguments(const BatchRequest& r) {
  std::vector<std::string> commands;
  for (const auto& c : r.commands) {
    std::string trimmed = util::trimBlank(c);
    if (!trimmed.empty()) commands.push_back(std::move(trimmed));
  }
  std::vector<std::string> args{"--host",     r.address,  "--port",        std::to_string(r.port),
                                "--username", r.username, "--password",    r.password,
                                "--device-type", r.deviceType, "--commands", util::encodeBase64(util::join(commands, "\n")),
                                "--timeout",  std::to_string(kBatchScriptTimeoutSeconds)};
  if (!r.enablePassword.empty()) {
    args.push_back("--enable-password");
    args.push_back(r.enablePassword);
  }
  return args;
}

void batchExecute(const BatchRequest& r) {
  log("[BATCH_THREAD] " + std::string(40, '='));
  log("[BATCH_THREAD] Batch thread started - parameters handed over in memory");
  // Trimmed here only for the logged count; batchArguments builds the list that is sent.
  std::vector<std::string> commands;
  for (const auto& c : r.commands) {
    std::string trimmed = util::trimBlank(c);
    if (!trimmed.empty()) commands.push_back(std::move(trimmed));
  }
  log("[BATCH_THREAD] Session: " + r.sessionId);
  log("[BATCH_THREAD] Device: " + r.name + " (" + r.address + ")");
  log("[BATCH_THREAD] Commands: " + std::to_string(commands.size()));

  util::Database db;
  // If the open fails the thread ends here and the row stays as startBatchOrv left it.
  try {
    db = util::Database::open(core::getDbPath());
    setBusyTimeout(db);
  } catch (const std::exception& e) {
    log(std::string("[BATCH_THREAD] ❌ ERROR opening database: ") + e.what());
    return;
  }
  update(db, r, "running", 10, "Connecting to device...");
  const BridgeScript bridge = locateBridgeScript("netmiko_batch.py", BridgePlace::BatchFolders);
  if (!bridge.pythonFound) {
    log("[BATCH_THREAD] ❌ Embedded Python not found: " + bridge.python);
    update(db, r, "failed", 0, "Embedded Python not found");
  } else if (!bridge.scriptFound) {
    log("[BATCH_THREAD] ❌ Batch script not found: " + bridge.script);
    update(db, r, "failed", 0, "Batch script not found");
  } else {
    update(db, r, "running", 30, "Executing commands...");
    const auto args = batchArguments(r);
    log("[BATCH_THREAD] Executing Python script...");
    const auto run = runBridgeScript(bridge.python, bridge.script, args, kBatchScriptTimeoutSeconds);
    BatchOutcome outcome;
    // A run that could not produce output (run.failure) is reported under the same "Failed to
    // parse result" text as a bad reply.
    if (!run.failure.empty()) {
      outcome.error = "Failed to parse result: " + run.failure;
      log("[BATCH_THREAD] ❌ " + outcome.error);
    } else {
      const std::string output = util::trimBlank(run.output);
      log("[BATCH_THREAD] Exit code: " + std::to_string(run.exitCode));
      log("[BATCH_THREAD] Output length: " + std::to_string(output.size()));
      if (!output.empty()) log("[BATCH_THREAD] Output preview: " + output.substr(0, 1000));
      outcome = parseBatchReply(output, r.name, r.address);
    }
    if (outcome.success) {
      log("[BATCH_THREAD] ✅ Batch execution successful");
      // Up to twelve tries with 200 ms × try pauses, 200 + 400 + ... + 2200 = 13200 ms of sleep,
      // each try also waiting out the 30 s busy timeout; a non-lock error stops at once.
      for (int attempt = 1; attempt <= 12; ++attempt) {
        try {
          db.execute(
              "UPDATE batch_progress SET status = 'completed', progress = 100, message = ?, output = ?, updated_at = ? "
              "WHERE session_id = ? AND device_id = ?",
              {outcome.message, outcome.output, isoNow(), r.sessionId, r.deviceId});
          break;
        } catch (const std::exception& e) {
          if (!util::contains(util::toLower(e.what()), "locked")) {
            log(std::string("[BATCH_THREAD] ❌ Failed to update progress: ") + e.what());
            break;
          }
          if (attempt == 12) {
            log(std::string("[BATCH_THREAD] ❌ Failed to update progress after retries: ") + e.what());
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        }
      }
    } else {
      // The failed row goes through the best-effort update, without retries.
      update(db, r, "failed", 0, outcome.error);
    }
  }
  log("[BATCH_THREAD] Batch thread completed for device " + std::to_string(r.deviceId));
  log("[BATCH_THREAD] " + std::string(40, '='));
}

// Returns true once the thread is started. The row is inserted before the thread starts, so a
// status query finds "pending" at once; a later failure with the session file or the thread marks
// that row failed and returns false.
bool startBatchOrv(const BatchRequest& r) {
  log("[ORV_BATCH] " + std::string(40, '='));
  log("[ORV_BATCH] START - Session: " + r.sessionId);
  log("[ORV_BATCH] Device: " + r.name + " (" + r.address + ")");
  log("[ORV_BATCH] Commands: " + std::to_string(r.commands.size()));
  util::Database db;
  try {
    db = util::Database::open(core::getDbPath());
    setBusyTimeout(db);
  } catch (const std::exception& e) {
    log(std::string("[ORV_BATCH] ❌ Failed to open database: ") + e.what());
    return false;
  }
  createTable(db);
  try {
    const std::string now = isoNow();
    db.execute(
        "INSERT INTO batch_progress (session_id, device_id, status, progress, message, created_at, updated_at) VALUES "
        "(?, ?, 'pending', 0, 'Starting batch execution...', ?, ?)",
        {r.sessionId, r.deviceId, now, now});
  } catch (const std::exception& e) {
    log(std::string("[ORV_BATCH] ❌ Failed to insert progress record: ") + e.what());
    return false;
  }
  const std::string path = (shared::dataFolder() / "batch_session.txt").string();
  try {
    // One field a line: session, device id, name, address, port, user, the two masked secrets,
    // device type, then one command a line; written with mode 0600.
    std::string content = r.sessionId + "\n" + std::to_string(r.deviceId) + "\n" + r.name + "\n" + r.address + "\n" +
                          std::to_string(r.port) + "\n" + r.username + "\n" + masked(r.password) + "\n" +
                          masked(r.enablePassword) + "\n" + r.deviceType + "\n";
    for (const auto& c : r.commands) content += c + "\n";
    util::writeFileAtomicOrThrow(path, content, 0600);
    log("[ORV_BATCH] Parameters written to: " + path);
  } catch (const std::exception& e) {
    log(std::string("[ORV_BATCH] ❌ Failed to write session file: ") + e.what());
    update(db, r, "failed", 0, std::string("Failed to write session file: ") + e.what());
    return false;
  }
  log("[ORV_BATCH] Starting batch thread...");
  try {
    // std::thread keeps its own copy of r, so the caller's request may go away once this returns.
    std::thread(batchThread, r).detach();
  } catch (const std::exception& e) {
    log(std::string("[ORV_BATCH] ❌ ERROR starting batch thread: ") + e.what());
    update(db, r, "failed", 0, std::string("Failed to start batch thread: ") + e.what());
    return false;
  }
  log("[ORV_BATCH] ✅ Batch thread started successfully");
  log("[ORV_BATCH] " + std::string(40, '='));
  return true;
}

// Starts from a not-found reply (success false, status "unknown"), returned unchanged when the
// table or row is missing. The newest row by id wins when a session and device have several. A
// progress that is not an integer throws, and any exception gives a reply holding only success
// false and the error text.
util::Json getBatchStatus(const std::string& sessionId, std::int64_t deviceId) {
  util::Json reply = util::Json::object();
  reply["success"] = false;
  reply["status"] = "unknown";
  reply["progress"] = 0;
  reply["message"] = "Not found";
  try {
    util::Database db = util::Database::open(core::getDbPath());
    setBusyTimeout(db);
    // A database that never ran a batch has no table yet: nothing is found, not an error.
    if (!db.tableExists("batch_progress")) return reply;
    auto row = db.queryOne(
        "SELECT status, progress, message, output FROM batch_progress WHERE session_id = ? AND device_id = ? ORDER BY "
        "id DESC LIMIT 1",
        {sessionId, deviceId});
    if (!row) return reply;
    util::Json found = util::Json::object();
    found["success"] = true;
    found["status"] = util::trimBlank((*row)[0]);
    found["progress"] = util::requireInt64(util::trimBlank((*row)[1]));
    found["message"] = util::trimBlank((*row)[2]);
    found["output"] = util::trimBlank((*row)[3]);
    return found;
  } catch (const std::exception& e) {
    util::Json failure = util::Json::object();
    failure["success"] = false;
    failure["error"] = e.what();
    return failure;
  }
}

}  // namespace jobs
