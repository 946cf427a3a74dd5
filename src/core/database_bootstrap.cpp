// The console lines of the bootstrap are what an operator reads when a start-up goes wrong,
// so every step says what it checked and what it did.
#include "core/database_bootstrap.hpp"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/backup_hour_counts.hpp"
#include "core/databases.hpp"
#include "core/paths.hpp"
#include "core/schema.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace core {
namespace {
using util::consoleLine;

const std::string kLine42(42, '=');

void heading(const std::string& text) {
  consoleLine("");
  consoleLine(text);
}

[[noreturn]] void fatal(const std::string& line) {
  consoleLine(line);
  throw StartupFatal(line);
}

// The tables a new switches.db starts with, before the verification adds the rest.
void createBaseSchema(util::Database& db) {
  db.exec(schema::kSwitches);
  db.exec(schema::kBackups);
  for (auto sql : schema::kBackupsIndexes) db.exec(sql);
  db.exec(schema::kBackupProgress);
  db.exec(schema::kBackupLog);
  for (auto sql : schema::kBackupLogIndexes) db.exec(sql);
  db.exec(schema::kSyslogMessages);
  for (auto sql : schema::kSyslogBasicIndexes) db.exec(sql);
  for (auto sql : schema::kSyslogDashboardIndexes) db.exec(sql);
  for (auto sql : schema::kSyslogAnalysisIndexes) db.exec(sql);
  db.exec(schema::kSyslogStatistics);
  for (const char* key : {"total_messages", "last_24h_count", "total_devices"}) {
    db.execute("INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES (?, 0)", {std::string(key)});
  }
  db.exec(schema::kSyslogDeviceSummary);
  db.exec(schema::kSyslogSeveritySummary);
  db.exec(schema::kPingResults);
}

void recreate(util::Database& db, const char* table, std::string_view createSql) {
  db.exec("DROP TABLE IF EXISTS " + std::string(table));
  db.exec(createSql);
}

// Jobs the previous process left unfinished (a crash, kill -9, a power cut) would otherwise
// vanish with the progress tables: the device that was being backed up got no history row,
// a restore never reached the restore history, a batch stayed "Executing commands...".
// Each is recorded as failed with the reason, before the progress tables are emptied.
std::mutex interruptedMutex;
std::set<std::string> interruptedBackupSessions;

void recordInterruptedJobs(util::Database& db) try {
  constexpr const char* kUnfinished = "lower(trim(status)) NOT IN ('completed', 'success', 'failed', 'error')";
  std::int64_t backups = 0, restores = 0, batches = 0;
  util::Transaction transaction(db);
  if (db.tableExists("backup_progress") && db.tableExists("backups")) {
    std::set<std::string> sessions;
    for (const auto& row : db.query("SELECT DISTINCT session_id FROM backup_progress WHERE " + std::string(kUnfinished)))
      sessions.insert(row[0]);
    std::lock_guard lock(interruptedMutex);
    interruptedBackupSessions = std::move(sessions);
    backups = db.execute(
        "INSERT INTO backups (switch_id, timestamp, status, failure_reason, running_config_status, running_config_file, "
        "startup_config_status, startup_config_file) SELECT DISTINCT device_id, datetime('now', 'localtime'), 'FAILED', "
        "?, 'FAILED', '', 'FAILED', '' FROM backup_progress WHERE " + std::string(kUnfinished),
        {std::string(kInterruptedBackupReason)});
  }
  if (db.tableExists("restore_progress") && db.tableExists("restores")) {
    restores = db.execute(
        "INSERT INTO restores (session_id, device_id, device_name, device_ip, backup_id, restore_target, "
        "restore_timestamp, status, error_message, performed_by) SELECT p.session_id, p.device_id, s.name, s.ip, "
        "p.backup_id, p.restore_target, datetime('now', 'localtime'), 'FAILED', ?, 'system' FROM restore_progress p "
        "LEFT JOIN switches s ON s.id = p.device_id WHERE " + std::string(kUnfinished),
        {std::string(kInterruptedRestoreReason)});
  }
  if (db.tableExists("batch_progress")) {
    batches = db.execute("UPDATE batch_progress SET status = 'failed', progress = 0, message = ?, updated_at = ? WHERE " +
                             std::string(kUnfinished),
                         {std::string(kInterruptedBatchReason), util::formatIsoLocal(util::SystemClock::now())});
  }
  transaction.commit();
  if (backups + restores + batches > 0)
    consoleLine(fmt::format("  ⚠ Interrupted by the last stop, recorded as failed: {} device backup(s), {} restore(s), "
                            "{} batch run(s)",
                            backups, restores, batches));
} catch (const std::exception& e) {
  // The record is worth having but never worth a start-up.
  consoleLine(std::string("  ⚠ Could not record the jobs the last stop interrupted: ") + e.what());
}

std::int64_t readCount(util::Database& db, const std::string& sql) {
  try {
    auto value = db.queryValue(sql);
    if (!value) return 0;
    return util::parseInt64(util::trimBlank(*value)).value_or(0);
  } catch (...) {
    return 0;
  }
}

void populateStatisticsIfNeeded(util::Database& db) {
  heading("[13/14] Checking if materialized statistics need initialization...");
  const auto stored = readCount(db, "SELECT stat_value FROM syslog_statistics WHERE stat_key = 'total_messages'");
  const auto actual = readCount(db, "SELECT COUNT(*) FROM syslog_messages");
  consoleLine("  → Current stats total: " + std::to_string(stored) + ", Actual messages: " + std::to_string(actual));
  if (actual < 1 || stored != 0) {
    consoleLine("  ✓ Materialized statistics already populated (" + std::to_string(stored) + " messages)");
    return;
  }
  consoleLine("  → Found " + std::to_string(actual) + " existing messages, populating statistics...");
  db.exec(schema::kSyslogTotalRecount);
  db.exec(schema::kSyslogDayRecount);
  db.exec("INSERT OR REPLACE " + std::string(schema::kSyslogDeviceSummaryFill));
  db.exec(schema::kSyslogDeviceCount);
  db.exec("INSERT OR REPLACE " + std::string(schema::kSyslogSeveritySummaryFill));
  consoleLine("  ✓ Materialized statistics populated from " + std::to_string(actual) + " existing messages");
}

void checkPingResults(util::Database& db) {
  heading("[11/11] Checking PING_RESULTS table...");
  try {
    db.query("SELECT response_time, success FROM ping_results LIMIT 1");
    consoleLine("  ✓ Ping_results table schema is correct");
    return;
  } catch (const util::DbError&) {
  }
  consoleLine("  → Ping_results table has wrong schema (missing response_time/success columns)");
  consoleLine("  → Dropping and recreating with correct schema...");
  recreate(db, "ping_results", schema::kPingResults);
  for (auto sql : schema::kPingResultsIndexes) db.exec(sql);
  consoleLine("  ✓ Ping_results table recreated with correct schema");
}

void initSystemSettings(util::Database& db) {
  consoleLine("Initializing system_settings table...");
  try {
    db.exec(schema::kSystemSettings);
    consoleLine("  ✓ system_settings table created");
    db.exec(schema::kSystemSettingsSeeds[0]);
    consoleLine("  ✓ syslog_protection_enabled default set (ON by default)");
    db.exec(schema::kSystemSettingsSeeds[1]);
    consoleLine("  ✓ syslog_only_mode default set");
    if (auto count = db.queryValue("SELECT COUNT(*) FROM system_settings")) {
      consoleLine("  ✓ System settings table verified, " + *count + " rows");
    }
    consoleLine("System settings table initialized successfully");
  } catch (const std::exception& e) {
    consoleLine(std::string("ERROR initializing system_settings table: ") + e.what());
    consoleLine("This is not critical, settings will use defaults");
  }
}

void initDeviceGroups(util::Database& db) {
  consoleLine("Initializing device groups tables...");
  try {
    db.exec(schema::kDeviceGroups);
    consoleLine("  ✓ device_groups table created");
    db.exec(schema::kDeviceGroupMap);
    consoleLine("  ✓ device_group_map table created");
    consoleLine("Device groups tables initialized successfully");
  } catch (const std::exception& e) {
    consoleLine(std::string("ERROR initializing device_groups tables: ") + e.what());
    consoleLine("This is not critical, device groups feature will not work");
  }
}

void migrateTimestamps(util::Database& db) {
  consoleLine("Checking for old timestamp formats...");
  try {
    const auto count = readCount(db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp LIKE '''%' OR timestamp LIKE '%T%'");
    if (count <= 0) {
      consoleLine("✓ All timestamps are in correct format.");
      return;
    }
    consoleLine("Found " + std::to_string(count) + " messages with old timestamp format, fixing...");
    db.exec(
        "UPDATE syslog_messages SET timestamp = substr(replace(replace(timestamp, '''', ''), 'T', ' '), 1, 19) "
        "WHERE timestamp LIKE '''%' OR timestamp LIKE '%T%'");
    consoleLine("✓ Timestamp migration completed! Fixed " + std::to_string(count) + " messages.");
  } catch (const std::exception& e) {
    consoleLine(std::string("WARNING: Timestamp migration failed: ") + e.what());
    consoleLine("This is not critical, but old messages may not display correctly.");
  }
}

void buildUsersSchema(util::Database& db) {
  db.exec(schema::kUsers);
  db.exec(schema::kSessions);
  for (auto sql : schema::kUsersIndexes) db.exec(sql);
}

void openUsersDatabase() {
  const std::string path = findUsersDb();
  consoleLine("Connecting to users database: " + path);
  const fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    consoleLine("Creating users database directory: " + folder.string());
    fs::create_directories(folder, ec);
    if (ec) {
      consoleLine("ERROR: Failed to create users database directory: " + ec.message());
      consoleLine("Authentication will only work with default admin account");
    }
  }
  if (!fs::exists(path, ec)) {
    consoleLine("Users database not found, creating new database at: " + path);
    try {
      util::createDatabaseFile(path, buildUsersSchema);
      consoleLine("Users database created successfully!");
    } catch (const std::exception& e) {
      consoleLine(std::string("ERROR: Failed to create users database: ") + e.what());
      consoleLine("Authentication will only work with default admin account");
    }
  }
  try {
    util::Database db = util::Database::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    consoleLine("Users database connection successful!");
    db.exec("PRAGMA busy_timeout=5000");
    db.exec("PRAGMA journal_mode=WAL");
    consoleLine("Users database configured");
    setUsersDbPath(path);
  } catch (const std::exception& e) {
    consoleLine(std::string("ERROR: Failed to connect to users database: ") + e.what());
    consoleLine("Authentication will only work with default admin account");
    setUsersDbPath("");
  }
}

}  // namespace

std::string getDatabasePath() { return getDbPath(); }

namespace {
std::string getDatabasePathQuietly() { return shared::switchesDbPath().string(); }
}  // namespace

// The columns a CREATE statement gives, in order: the statement is run on an empty
// in-memory database, so the expected columns are never written out a second time.
std::vector<std::string> schemaColumns(const std::string& table, std::string_view createSql) {
  util::Database scratch = util::Database::open(":memory:");
  scratch.exec(createSql);
  return scratch.columnNames(table);
}

bool checkTableColumns(util::Database& db, const std::string& table, const std::vector<std::string>& expected) {
  std::vector<std::string> columns;
  try {
    columns = db.columnNames(table);
  } catch (const util::DbError&) {
    return false;
  }
  if (columns.empty()) return false;
  for (const auto& column : expected) {
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
      consoleLine("  ❌ Missing column '" + column + "' in " + table);
      return true;
    }
  }
  return false;
}

int rebuildTableKeepingData(util::Database& db, const std::string& table, std::string_view createSql) {
  const std::string old = table + "_before_repair";
  // Legacy rename semantics: other tables' REFERENCES clauses keep naming the real table
  // instead of following it to the temporary name that is dropped below.
  db.exec("PRAGMA legacy_alter_table=ON");
  struct RestoreRenameMode {
    util::Database& db;
    ~RestoreRenameMode() {
      try {
        db.exec("PRAGMA legacy_alter_table=OFF");
      } catch (...) {
      }
    }
  } restoreMode{db};
  util::Transaction transaction(db);
  const auto oldColumns = db.columnNames(table);
  db.exec("DROP TABLE IF EXISTS " + old);
  db.exec("ALTER TABLE " + table + " RENAME TO " + old);
  db.exec(createSql);
  // Columns the new layout requires but the old rows cannot fill get an empty text, so a
  // row is never lost for a column that did not exist before.
  std::string names, values;
  for (const auto& info : db.query("PRAGMA table_info(" + table + ")")) {
    const std::string& name = info[1];
    const bool notNull = info[3] == "1";
    const bool hasDefault = !info.nulls[4];
    const bool inOld = std::find(oldColumns.begin(), oldColumns.end(), name) != oldColumns.end();
    std::string value;
    if (inOld) value = notNull && !hasDefault && info[5] == "0" ? "COALESCE(\"" + name + "\", '')" : "\"" + name + "\"";
    else if (notNull && !hasDefault) value = "''";
    else continue;
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += "\"" + name + "\"";
    values += value;
  }
  db.exec("INSERT OR IGNORE INTO " + table + " (" + names + ") SELECT " + values + " FROM " + old + " ORDER BY rowid");
  db.exec("DROP TABLE " + old);
  const int rows = static_cast<int>(util::requireInt64(db.queryValue("SELECT COUNT(*) FROM " + table).value_or("0")));
  transaction.commit();
  return rows;
}

void initTopologyTables(util::Database& db) {
  try {
    db.exec(schema::kTopologyDevices);
    db.exec(schema::kTopologyLinks);
    db.exec(schema::kTopologySettings);
    if (db.queryValue("SELECT COUNT(*) FROM topology_settings").value_or("0") == "0") {
      db.exec("INSERT INTO topology_settings (discovery_enabled, discovery_interval, auto_layout) VALUES (0, 15, 1)");
    }
    for (auto sql : schema::kTopologyIndexes) db.exec(sql);
  } catch (const std::exception& e) {
    consoleLine(std::string("[ERROR] Failed to initialize topology tables: ") + e.what());
  }
  consoleLine("Topology tables initialized");
}

namespace {

// The schema verification: every table of switches.db checked, repaired or recreated.
// `newFile`: the file is being made by this start, so no job of an earlier one is in it.
void verifyTables(util::Database& db, bool newFile) {
  // A file this start made took its tables from these very statements: no column is missing.
  const auto missingColumns = [&](const std::string& table, std::string_view createSql) {
    return !newFile && checkTableColumns(db, table, schemaColumns(table, createSql));
  };
  heading("[1/10] Checking SWITCHES table...");
  if (!missingColumns("switches", schema::kSwitches)) {
    db.exec(schema::kSwitches);
    consoleLine("  ✓ Switches table OK");
  } else {
    consoleLine("  🔧 Recreating switches table with complete schema...");
    const int rows = rebuildTableKeepingData(db, "switches", schema::kSwitches);
    consoleLine("  ✓ Switches table recreated (" + std::to_string(rows) + " devices restored)");
  }

  heading("[2/10] Checking BACKUPS table...");
  if (missingColumns("backups", schema::kBackups)) {
    consoleLine("  🔧 Recreating backups table...");
    rebuildTableKeepingData(db, "backups", schema::kBackups);
  }
  db.exec(schema::kBackups);
  for (auto sql : schema::kBackupsIndexes) db.exec(sql);
  ensureBackupHourCounts(db);
  consoleLine("  ✓ Backups table OK");

  heading("[3/10] Checking BACKUP_PROFILES table...");
  db.exec(schema::kBackupProfiles);
  consoleLine("  ✓ Backup_profiles table OK");

  heading("[4/10] Checking SWITCH_PROFILE_MAP table...");
  db.exec(schema::kSwitchProfileMap);
  consoleLine("  ✓ Switch_profile_map table OK");

  // Progress and log rows describe jobs of this process only; they start empty.
  if (!newFile) recordInterruptedJobs(db);
  heading("[5/10] Checking BACKUP_PROGRESS table...");
  recreate(db, "backup_progress", schema::kBackupProgress);
  consoleLine("  ✓ Backup_progress table recreated");

  heading("[6/10] Checking BACKUP_LOG table...");
  recreate(db, "backup_log", schema::kBackupLog);
  for (auto sql : schema::kBackupLogIndexes) db.exec(sql);
  consoleLine("  ✓ Backup_log table recreated");

  heading("[7/10] Checking RESTORE_PROGRESS table...");
  recreate(db, "restore_progress", schema::kRestoreProgress);
  consoleLine("  ✓ Restore_progress table recreated");

  heading("[8/10] Checking RESTORE_LOG table...");
  recreate(db, "restore_log", schema::kRestoreLog);
  for (auto sql : schema::kRestoreLogIndexes) db.exec(sql);
  consoleLine("  ✓ Restore_log table recreated");

  // The restore history is the record of what was pushed to devices; it is kept.
  heading("[9/10] Checking RESTORES table...");
  if (missingColumns("restores", schema::kRestores)) {
    consoleLine("  🔧 Recreating restores table...");
    rebuildTableKeepingData(db, "restores", schema::kRestores);
  }
  db.exec(schema::kRestores);
  for (auto sql : schema::kRestoresIndexes) db.exec(sql);
  consoleLine("  ✓ Restores table OK (history kept)");

  heading("[10/11] Checking SYSLOG_MESSAGES table...");
  if (missingColumns("syslog_messages", schema::kSyslogMessages)) {
    consoleLine("  🔧 Recreating syslog_messages table...");
    rebuildTableKeepingData(db, "syslog_messages", schema::kSyslogMessages);
  }
  db.exec(schema::kSyslogMessages);
  initSyslogSummaryTables(db);
  populateStatisticsIfNeeded(db);
  checkPingResults(db);
}

void initSettingTables(util::Database& db) {
  initTopologyTables(db);
  initSystemSettings(db);
  initDeviceGroups(db);
}

// The lines `work` prints on this thread are held in `hold` (a new one) for later.
template <typename Work>
void holdingLines(std::optional<util::ConsoleHold>& hold, Work&& work) {
  hold.emplace();
  struct Release {
    util::ConsoleHold& hold;
    ~Release() { hold.release(); }
  } release{*hold};
  work();
}

// What the verification and the setting tables print on a file this start builds, held
// while they run in the build and printed where they belong.
struct NewFileLines {
  std::optional<util::ConsoleHold> verification;
  std::optional<util::ConsoleHold> settingTables;
};

// Kept for the whole start: a build made ahead, on a worker, holds its lines here.
NewFileLines& newFileLines() {
  static NewFileLines lines;
  return lines;
}

// A new switches.db is built whole in one transaction on its side file: the base schema,
// then the verification and the setting tables exactly as they would run on the new file
// (each of their statements a commit of its own otherwise).
void buildSwitchesDb(util::Database& db) {
  NewFileLines& lines = newFileLines();
  lines.verification.reset();
  lines.settingTables.reset();
  // A file another program made first is built on in place: it gets the base schema here and
  // the verification afterwards, as any file that was there already.
  const bool empty = !db.queryValue("SELECT 1 FROM sqlite_master LIMIT 1");
  createBaseSchema(db);
  if (!empty) return;
  holdingLines(lines.verification, [&] { verifyTables(db, true); });
  holdingLines(lines.settingTables, [&] { initSettingTables(db); });
}

}  // namespace

bool wasInterruptedBackupSession(const std::string& sessionId) {
  std::lock_guard lock(interruptedMutex);
  return interruptedBackupSessions.count(sessionId) > 0;
}

namespace {
std::vector<std::string> heldLines(const std::optional<util::ConsoleHold>& hold) {
  std::vector<std::string> lines;
  if (!hold) return lines;
  for (const auto& [isError, line] : hold->lines()) {
    if (isError) throw std::runtime_error("a line on stderr");
    lines.push_back(line);
  }
  return lines;
}

// SQLite's CURRENT_TIMESTAMP form of `unixSeconds`.
std::string utcStamp(std::time_t unixSeconds) {
  std::tm utc{};
  ::gmtime_r(&unixSeconds, &utc);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                     utc.tm_min, utc.tm_sec);
}
}  // namespace

std::optional<MadeSwitchesImage> makeSwitchesImage() {
  // Two times that differ in every field.
  constexpr std::time_t kFirst = 1321009871;   // 2011-11-11 11:11:11 UTC
  constexpr std::time_t kSecond = 1645568542;  // 2022-02-22 22:22:22 UTC
  const auto build = [](std::time_t at, std::vector<std::string>& verification, std::vector<std::string>& settings) {
    std::string pages = util::buildDatabasePagesAt(buildSwitchesDb, at);
    NewFileLines& lines = newFileLines();
    verification = heldLines(lines.verification);
    settings = heldLines(lines.settingTables);
    lines.verification.reset();
    lines.settingTables.reset();
    return pages;
  };
  MadeSwitchesImage image;
  std::vector<std::string> verification, settings;
  try {
    image.pages = build(kFirst, image.verificationLines, image.settingTableLines);
    const std::string other = build(kSecond, verification, settings);
    if (image.verificationLines.empty() || verification != image.verificationLines ||
        settings != image.settingTableLines || other.size() != image.pages.size())
      return std::nullopt;
    auto stamps = util::stampOffsets(image.pages, other, utcStamp(kFirst), utcStamp(kSecond));
    if (!stamps) return std::nullopt;
    image.stamps = std::move(*stamps);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return image;
}

void buildMainDatabaseAhead(const SwitchesImage* image) {
  newFileLines();  // made first, so that it outlives a build nobody takes
  if (!image) {
    util::buildDatabaseInMemoryAhead(getDatabasePathQuietly(), buildSwitchesDb);
    return;
  }
  util::writeDatabaseImageAhead(getDatabasePathQuietly(), [image] {
    NewFileLines& lines = newFileLines();
    const auto print = [](std::span<const std::string_view> text) {
      for (const std::string_view line : text) consoleLine(line);
    };
    holdingLines(lines.verification, [&] { print(image->verificationLines); });
    holdingLines(lines.settingTables, [&] { print(image->settingTableLines); });
    std::string pages(image->pages);
    const std::string now = utcStamp(std::time(nullptr));
    for (const std::size_t at : image->stamps) pages.replace(at, now.size(), now);
    return pages;
  });
}

void makeDatabaseFilesAhead() {
  newFileLines();  // made first, so that it outlives a build nobody takes
  util::makeDatabaseFileAhead(getDatabasePathQuietly(), buildSwitchesDb);
  util::makeDatabaseFileAhead(locateUsersDb().path, buildUsersSchema);
}

void initializeDatabases(const std::function<void()>& whenMainDatabaseReady) {
  consoleLine("Initializing Syslog Analysis Cache...");
  consoleLine("Initializing Syslog Dashboard Cache...");

  const std::string path = getDatabasePath();
  consoleLine("Connecting to database: " + path);
  const fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    consoleLine("Creating database directory: " + folder.string());
    fs::create_directories(folder, ec);
    if (ec) fatal("ERROR: Failed to create database directory: " + ec.message());
  }
  NewFileLines& newFileLines = core::newFileLines();
  bool created = false;
  if (!fs::exists(path, ec)) {
    consoleLine("Database not found, creating new database at: " + path);
    try {
      util::createDatabaseFile(path, buildSwitchesDb);
    } catch (const std::exception& e) {
      fatal(std::string("ERROR: Failed to create database: ") + e.what());
    }
    consoleLine("Database created successfully!");
    created = true;
  }

  try {
    util::Database db = util::Database::open(path);
    consoleLine("Database connection successful!");
    db.exec("PRAGMA busy_timeout=5000");
    consoleLine("SQLite busy_timeout set to 5000ms");
    db.exec("PRAGMA journal_mode=WAL");
    consoleLine("SQLite WAL mode enabled");
    // In WAL mode a commit then needs no sync of its own (checkpoints still sync); the many
    // small commits of the verification below stay cheap on a fresh data folder.
    db.exec("PRAGMA synchronous=NORMAL");
    consoleLine(kLine42);
    consoleLine("DATABASE SCHEMA VERIFICATION SYSTEM");
    consoleLine(kLine42);

    // Built by this start: the verification ran in the build, its lines are printed here.
    const bool verified = created && newFileLines.verification && newFileLines.settingTables;
    if (verified) newFileLines.verification->replay();
    else verifyTables(db, false);

    consoleLine("");
    consoleLine(kLine42);
    consoleLine("✅ ALL DATABASE TABLES VERIFIED!");
    consoleLine(kLine42);

    if (verified) newFileLines.settingTables->replay();
    else initSettingTables(db);
    setMainDbPath(path);
    // This connection becomes the main thread's own: opening another would read the whole
    // schema again.
    adoptMainDb(std::move(db));
  } catch (const StartupFatal&) {
    throw;
  } catch (const std::exception& e) {
    fatal(std::string("ERROR: Failed to connect to database: ") + e.what());
  }

  if (whenMainDatabaseReady) whenMainDatabaseReady();
  migrateTimestamps(mainDb());
  openUsersDatabase();
}

}  // namespace core
