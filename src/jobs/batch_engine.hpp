// Batch runs: a list of CLI commands sent to one device in one session of the bridge
// script netmiko_batch.py, on a thread of its own, with the device's answer kept.
//
// startBatchOrv creates `batch_progress` when it is missing, adds a "pending" row for the
// run, writes the hand-off file batch_session.txt in the data folder (the run's
// parameters with both passwords masked) and starts a detached thread that gets the real
// parameters in memory. The thread runs the script once with every command (Base64 of the
// commands joined by line feeds) and ends the row "completed" with the output, or
// "failed" with the reason. getBatchStatus reads the newest row of a run.
//
// Thread-safe; runs may go side by side. Each connection here waits up to 30 s for a busy
// database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace util {
class Database;
}

namespace jobs {

inline constexpr int kBatchScriptTimeoutSeconds = 60;

struct BatchRequest {
  std::string sessionId;
  std::int64_t deviceId = 0;
  std::string name;
  std::string address;
  std::int64_t port = 22;
  std::string username;
  std::string password;        // plain, in memory only
  std::string enablePassword;  // plain, in memory only
  std::string deviceType;      // as stored
  std::vector<std::string> commands;
};

bool startBatchOrv(const BatchRequest& request);

// The run itself (what the batch thread does), on the calling thread.
void batchExecute(const BatchRequest& request);

// {"success": true, "status", "progress", "message", "output"} of the newest row, the
// not-found default {"success": false, "status": "unknown", "progress": 0, "message":
// "Not found"}, or {"success": false, "error"}.
util::Json getBatchStatus(const std::string& sessionId, std::int64_t deviceId);

void setBusyTimeout(util::Database& db);

// "batch_<seconds>_<n>_<device id>": unique within the process.
std::string newBatchSessionId(std::int64_t deviceId);

// The script's arguments after its path: the commands (blank ones dropped) as Base64 of
// their lines, the device type as stored, the enable password only when there is one.
std::vector<std::string> batchArguments(const BatchRequest& request);

struct BatchOutcome {
  bool success = false;
  std::string output;   // the kept output on success
  std::string message;  // the row's message on success: names the commands the device refused
  std::string error;    // the failure message otherwise
};
// Reads the script's output: the reply from the first "{"; `deviceName` and `address`
// head the kept output. A run whose device refused commands still succeeds (the session
// ran to its end) but its message names them.
BatchOutcome parseBatchReply(const std::string& output, const std::string& deviceName, const std::string& address);

}  // namespace jobs
