// System backup archives: zip files of the dashboard's own data files in
// "<data folder>/Backups/system", and the marker that schedules one of them to be restored
// at the next start (applied by core/pending_restore before any database is opened).
//
// Contract:
//   - An archive holds, at its top level, switches.db, users.db, admin_password.json,
//     admin_email.json (those that exist) and secret.key, without which a restored
//     installation could not read its stored secrets. The two databases are copied through
//     SQLite's online backup API from a snapshot, never as files, so an archive made while
//     the programs write is consistent. Archives are made by bsdtar from an argument vector
//     and are owner-only (they carry the key).
//   - Names from requests are accepted only as plain file names of an existing regular file
//     in the system backup folder (no folder parts, no "..", no links); anything else is
//     "not found".
//   - createSystemBackupReply lets unexpected errors escape (the route table answers its error
//     page) after removing its temporary folder; every other *Reply catches its own errors.
// Thread-safe: archive creation is serialised; the other functions touch single files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/json_fwd.hpp"

namespace transfer {

std::filesystem::path systemBackupFolder();  // <data folder>/Backups/system

// "system_backup_2024-05-01_13-45-10.zip" for that local time.
std::string archiveNameFor(const std::string& localStamp);

// The archive of that name when it is a plain name of an existing regular file.
std::optional<std::filesystem::path> findArchive(const std::string& name);

util::Json createSystemBackupReply();
util::Json scheduleRestoreReply(const std::string& body);
util::Json deleteSystemBackupReply(const std::string& body);
util::Json listSystemBackupsReply();
util::Json listDataFilesReply();

}  // namespace transfer
