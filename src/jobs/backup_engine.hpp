// The backup job engine: a backup session runs on a thread of its own so the request
// that starts it returns at once.
//
// startBackupOrv writes the hand-off file backup_session.txt in the data folder (the
// session id and the two configuration flags, no secret) and starts a detached thread
// that receives the same parameters in memory, so two starts in quick succession each run
// their own session. The thread opens its own connection to switches.db, takes the device
// ids from the session id ("orv_ssh_<seconds>_ids_<id>_<id>..."), marks every device
// "pending" and then backs the devices up strictly one after another (backupDevice),
// keeping one backup_progress row per device and the session's backup_log. Sessions may
// run side by side; each is sequential in itself. A device whose backup fails, or that
// cannot even be started, ends with a "failed" row.
//
// Thread-safe. The thread is never joined; it ends when its device list is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {
class Database;
}

namespace jobs {

struct BackupSession {
  std::string sessionId;
  bool runningWanted = true;
  bool startupWanted = false;
};

// Number of devices handed to the new thread; 0 when the hand-off file could not be
// written or the thread could not be started.
int startBackupOrv(const std::vector<std::int64_t>& deviceIds, const std::string& sessionId, bool runningWanted,
                   bool startupWanted);

// True while at least one backup thread runs.
bool backupThreadRunning();

// The session's work (what the thread runs); exposed for tests, which run it inline.
void backupThreadBody(const BackupSession& session);

// The device ids carried by a session id after "_ids_": parts split at "_", empty ones
// skipped, parts that are not decimal integers logged and skipped. nullopt-like empty with
// `hasMarker` false when there is no "_ids_".
std::vector<std::int64_t> deviceIdsFromSession(const std::string& sessionId, bool& hasMarker);

bool processDevice(util::Database& db, const std::string& sessionId, std::int64_t deviceId, bool runningWanted,
                   bool startupWanted);
bool setDeviceStatus(util::Database& db, const std::string& sessionId, std::int64_t deviceId, const std::string& status,
                     int progress, const std::string& stage);
void writeBackupLog(util::Database& db, const std::string& sessionId, std::int64_t deviceId, const std::string& level,
                    const std::string& stage, const std::string& message, int progress);

void logSection(const std::string& title);
void logSubSection(const std::string& title);

// "@[1, 2, 3]", as the engine's log lines list device ids.
std::string idListText(const std::vector<std::int64_t>& ids);

}  // namespace jobs
