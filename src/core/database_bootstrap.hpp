// Start-up bootstrap of switches.db and users.db.
//
// initializeDatabases() runs once on the main thread before any other thread or route
// touches a database: it creates switches.db when missing, verifies every dashboard table
// and repairs what it finds wrong, recreates the job progress and log tables, creates the
// syslog statistics tables and triggers, seeds the settings, fixes old timestamp forms, and
// opens (creating when missing) users.db. Progress goes to the console.
//
// Repairs keep data: a table that lacks a column is rebuilt with every column it shares
// with the full layout, ids included, in one transaction. The restore history survives
// restarts; only the progress and log tables of running jobs start empty.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace util {
class Database;
}

namespace core {

// Thrown where the start-up must end with exit code 1; the message has been printed.
struct StartupFatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The reasons a job the previous process left unfinished is recorded with at start-up
// (history rows of backups and restores, the batch progress row).
inline constexpr std::string_view kInterruptedBackupReason =
    "Interrupted: the server restarted before the backup finished";
inline constexpr std::string_view kInterruptedRestoreReason =
    "Interrupted: the server restarted before the restore finished";
inline constexpr std::string_view kInterruptedBatchReason = "Interrupted: the server restarted";

// A new switches.db made when the program is built, by the very code that builds one at
// start-up: its pages, where its time stamps (UTC, "YYYY-MM-DD HH:MM:SS") are, and the lines
// the verification and the setting tables print on a new file.
struct SwitchesImage {
  std::string_view pages;
  std::span<const std::size_t> stamps;
  std::span<const std::string_view> verificationLines;
  std::span<const std::string_view> settingTableLines;
};
struct MadeSwitchesImage {
  std::string pages;
  std::vector<std::size_t> stamps;
  std::vector<std::string> verificationLines;
  std::vector<std::string> settingTableLines;
};
// Builds a new switches.db in memory at two clock times and keeps it as an image when the two
// differ only in UTC time stamps of the clock's second and print the same lines; nullopt when
// anything else in the file depends on when or where it is built (it is then built at every
// start-up, as before).
std::optional<MadeSwitchesImage> makeSwitchesImage();
// The image made when this program was built, or nullptr; defined by a source the build
// generates (src/core/tools/switches_db_image.cpp), for the dashboard only.
const SwitchesImage* builtSwitchesImage();

// When there is no switches.db, starts building its content in memory on a worker (from
// `image` when there is one: its pages stamped with the current time), before the data folder
// need exist; makeDatabaseFilesAhead lets it write its file, or drops it when a restore brought
// one. Run first thing in the start-up.
void buildMainDatabaseAhead(const SwitchesImage* image = nullptr);

// When the data folder has no switches.db or users.db yet, starts building them on worker
// threads (util::makeDatabaseFileAhead), silently: initializeDatabases takes them where it
// would build them and prints what building them printed. Run after a pending system
// restore is applied.
void makeDatabaseFilesAhead();
// `whenMainDatabaseReady` runs once switches.db is made and verified (so nothing it starts
// can leave files behind a start that ends there) and before users.db is opened.
void initializeDatabases(const std::function<void()>& whenMainDatabaseReady = {});
// A backup session the start-up found unfinished (and recorded as failed).
bool wasInterruptedBackupSession(const std::string& sessionId);
std::string getDatabasePath();

// true only when the table exists and lacks one of the expected columns (the first
// missing one is printed).
bool checkTableColumns(util::Database& db, const std::string& table, const std::vector<std::string>& expected);
// The columns `createSql` gives `table`, in order (run on an empty in-memory database).
std::vector<std::string> schemaColumns(const std::string& table, std::string_view createSql);
void initTopologyTables(util::Database& db);
// The syslog summary tables, their seed rows, the fifteen indexes on syslog_messages and
// the three statistics triggers; run at every start.
void initSyslogSummaryTables(util::Database& db);

// Rebuilds `table` with `createSql`, copying every column the old and new layouts share
// (ids included); returns the number of rows in the rebuilt table. One transaction.
int rebuildTableKeepingData(util::Database& db, const std::string& table, std::string_view createSql);

}  // namespace core
