// The backup of one device: its running configuration, its startup configuration or
// both, fetched through the bridge script netmiko_backup.py, written as files into the
// backup folder and recorded in `backups` with a change summary against the previous
// successful backup; the backup mail follows.
//
// backupDevice runs on a backup thread with that thread's own connection. While it runs it
// keeps the device's `backup_progress` row of the session current and adds stage entries
// to `backup_log`; failures of those writes are ignored (the browser only polls them).
// It never throws: every failure is in the result, in a FAILED history row and, for the
// failures named in the engine's table, in a failure mail.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/job_device.hpp"
#include "util/time_format.hpp"

namespace util {
class Database;
}

namespace jobs {

inline constexpr int kBackupScriptTimeoutSeconds = 60;
inline constexpr std::size_t kMinimumConfigSize = 50;

struct DeviceBackupResult {
  bool success = false;
  std::string fileName;  // the running-configuration file (else the startup one), name only
  std::string error;
  std::int64_t size = 0;
};

struct NetmikoResult {
  bool success = false;
  std::string config;
  std::string error;
};

DeviceBackupResult backupDevice(util::Database& db, const std::string& sessionId, std::int64_t deviceId,
                                bool runningWanted, bool startupWanted);

// One run of netmiko_backup.py for `backupType` "running" or "startup".
NetmikoResult runNetmikoBackup(const JobDevice& device, const std::string& backupType, int timeoutSeconds);

// Reads a backup script's output: the JSON object from the first "{" on. A reply that
// says success but lacks "config" comes back successful with an empty configuration.
NetmikoResult parseBackupReply(const std::string& output);

struct SaveResult {
  bool success = false;
  std::string error;
};
// Writes `config` whole to `folder`/`fileName`, creating the folder when it is missing.
SaveResult saveConfigFile(const std::string& folder, const std::string& config, const std::string& fileName);

// Creates and returns a configuration file name in `folder` that no other backup holds:
// base + suffix, else base + "-2" + suffix, "-3", ... for further backups in the same second.
// Throws std::runtime_error when kMaxFileNameTries names are all taken.
inline constexpr int kMaxFileNameTries = 1000;
std::string reserveConfigFileName(const std::string& folder, const std::string& base, const std::string& suffix);

// "<name>_<yyyyMMdd>_<HHmmss>" with the name's quotes removed and its blanks, control
// characters and / \ : * ? < > | as "_", the name's part cut to kMaxFileBaseBytes.
inline constexpr std::size_t kMaxFileBaseBytes = 180;
std::string backupFileBase(const std::string& deviceName, util::TimePoint now);

void updateBackupProgress(util::Database& db, const std::string& sessionId, std::int64_t deviceId,
                          const std::string& status, int progress, const std::string& message);
// Adds a backup_log row; false when the database refused it (a lost log row is not an error
// of the backup).
bool addBackupLogEntry(util::Database& db, const std::string& sessionId, std::int64_t deviceId,
                       const std::string& level, const std::string& stage, const std::string& message, int progress);

}  // namespace jobs
