// Restores: sending a stored (or filtered, or typed) configuration file back to a device
// through the bridge script netmiko_restore.py, on a thread of its own.
//
// startRestoreOrv records the start (progress row "running" 0, a first log row), writes
// the hand-off file restore_session.txt in the data folder (ids, session, file path and
// target; no secret) and starts a detached thread that gets the same parameters in
// memory, so restores started together never swap requests. The thread runs
// restoreDevice, which keeps the session's restore_progress row current, records the
// outcome in the restore history (`restores`, with the requested target and the signed-in
// user who asked) and mails a failure of the script. Every failure ends the progress row
// "failed" with its reason.
//
// Thread-safe; restores may run side by side. The thread is never joined.
#pragma once

#include <cstdint>
#include <string>

namespace util {
class Database;
}

namespace jobs {

inline constexpr int kRestoreScriptTimeoutSeconds = 120;

struct RestoreRequest {
  std::int64_t deviceId = 0;
  std::int64_t backupId = 0;
  std::string sessionId;
  std::string filePath;
  std::string target = "running";  // "running" or "startup"
  std::string performedBy;         // the signed-in user who asked
};

struct RestoreResult {
  bool success = false;
  std::string message;
  std::string error;
};

bool startRestoreOrv(const RestoreRequest& request);

// The restore of one device on the calling thread (what the restore thread runs).
RestoreResult restoreDevice(util::Database& db, const RestoreRequest& request);

// Reads the restore script's output (from the first "{"): "success" and "message" always,
// "error" when it failed; a reply without them is a parse failure.
RestoreResult parseRestoreReply(const std::string& output);

void updateRestoreProgress(util::Database& db, const std::string& sessionId, std::int64_t deviceId,
                           const std::string& status, int progress, const std::string& message);

// "restore_<seconds>_<n>": unique within the process even for starts in the same second.
std::string newRestoreSessionId();

}  // namespace jobs
