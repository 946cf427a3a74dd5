/*
 * Tests of database start-up against a throw-away data folder: each test calls initializeDatabases
 * (sometimes after makeDatabaseFilesAhead, or after buildMainDatabaseAhead fed an image from
 * makeSwitchesImage) and then checks switches.db through fresh connections and the captured
 * console lines. The fixture redirects the environment so the data folder resolves inside a
 * temporary directory. Tests plant old or unfinished content through plain SQL before starting up,
 * and compare console output, schema text and rows afterwards. Where files are built ahead, the
 * calls run in a fixed order: image build, then ahead files, then initializeDatabases.
 */
#include <gtest/gtest.h>

#include "core/database_bootstrap.hpp"
#include "core/databases.hpp"
#include "database_description.hpp"
#include "test_support.hpp"
#include "util/database.hpp"

using namespace core;
using test_support::ConsoleCapture;
using test_support::EnvGuard;
using test_support::TempDir;
namespace fs = std::filesystem;

// The members are destroyed in reverse order, so the console capture ends and the environment is
// restored before the temporary directory is removed.
class Bootstrap : public ::testing::Test {
 protected:
  // PROGRAMDATA points at the temporary directory, which makes the data folder dir/Velmora; the
  // two other variables name paths that are never created here.
  void SetUp() override {
    env.set("PROGRAMDATA", dir.path.string());
    env.set("USERPROFILE", (dir.path / "nobody").string());
    env.set("VELMORA_USERS_ROOT", (dir.path / "no-users").string());
    // The folder must exist before any test opens dbPath itself, as
    // OldLayoutsAreRepairedWithoutLosingRows does, and UnwritableDataFolderIsFatal changes its
    // permissions.
    fs::create_directories(folder());
  }
  fs::path folder() const { return dir.path / "Velmora"; }
  std::string dbPath() const { return (folder() / "switches.db").string(); }
  // Each call opens a new connection, so every check reads what is committed in the file rather
  // than state held by an earlier connection.
  util::Database open() const { return util::Database::open(dbPath()); }
  // Lists sqlite_master names of one object type ("table", "index", "trigger"), sorted by name,
  // with the type bound as a parameter.
  std::vector<std::string> names(const char* type) {
    std::vector<std::string> out;
    for (auto& r : open().query("SELECT name FROM sqlite_master WHERE type=? ORDER BY name", {std::string(type)}))
      out.push_back(r[0]);
    return out;
  }
  // A linear search over names(), which reopens the database on every call.
  bool hasName(const char* type, const std::string& name) {
    auto all = names(type);
    return std::find(all.begin(), all.end(), name) != all.end();
  }
  TempDir dir;
  EnvGuard env;
  ConsoleCapture console;
};

TEST_F(Bootstrap, FirstStartCreatesEverything) {
  initializeDatabases();
  EXPECT_TRUE(console.has("Database created successfully!"));
  // Zero messages, because a fresh file has no syslog rows to count yet.
  EXPECT_TRUE(console.has("✓ Materialized statistics already populated (0 messages)"));
  for (const char* table : {"switches", "backups", "backup_profiles", "switch_profile_map", "backup_progress",
                            "backup_log", "restore_progress", "restore_log", "restores", "ping_results",
                            "system_settings", "device_groups", "device_group_map", "topology_devices",
                            "topology_links", "topology_settings", "syslog_messages", "syslog_statistics",
                            "syslog_device_summary", "syslog_severity_summary", "syslog_stats_hourly"}) {
    EXPECT_TRUE(hasName("table", table)) << table;
  }
  int syslogIndexes = 0;
  // Indexes with the idx_syslog_ prefix are counted, except those that also start with
  // idx_syslog_hourly; for example idx_syslog_hourly_x is not counted.
  for (const auto& n : names("index")) syslogIndexes += n.starts_with("idx_syslog_") && !n.starts_with("idx_syslog_hourly");
  EXPECT_EQ(syslogIndexes, 15);
  for (const char* trigger : {"tr_syslog_insert_update_stats", "tr_syslog_insert_update_device",
                              "tr_syslog_insert_update_severity"})
    EXPECT_TRUE(hasName("trigger", trigger));
  auto db = open();
  // The journal mode is stored in the file itself, so a brand-new connection still reports wal.
  EXPECT_EQ(db.queryValue("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM syslog_statistics"), "7");
  EXPECT_EQ(db.queryValue("SELECT setting_value FROM system_settings WHERE setting_key='syslog_protection_enabled'"), "true");
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM topology_settings"), "1");
  EXPECT_TRUE(fs::exists(folder() / "users.db"));
  // usersDb() is filled in by initializeDatabases; here users.db was just created, so it carries
  // the sessions table.
  ASSERT_NE(usersDb(), nullptr);
  EXPECT_TRUE(usersDb()->tableExists("sessions"));

  // The triggers count inserts, whoever makes them.
  db.exec("INSERT INTO syslog_messages (timestamp, device_ip, severity_level, severity_name, raw_message, parsed_message) "
          "VALUES (datetime('now'), '10.0.0.1', 3, 'ERROR', 'r', 'p')");
  // The insert went through a plain connection, so these counts of 1 can only come from triggers
  // stored in the file.
  EXPECT_EQ(db.queryValue("SELECT stat_value FROM syslog_statistics WHERE stat_key='total_messages'"), "1");
  EXPECT_EQ(db.queryValue("SELECT message_count FROM syslog_device_summary WHERE device_ip='10.0.0.1'"), "1");
}

// A first start builds switches.db and users.db ahead on workers and the verification inside
// the new file's build: it prints what the verification prints when it runs on the file (a
// restart), in the same order, and leaves the same schema and nothing beside the files.
TEST_F(Bootstrap, FileBuiltAheadPrintsWhatTheVerificationPrints) {
  // Returns the console lines from the verification header up to, but not including, the timestamp
  // check line; a missing marker fails the test and prints the full output.
  const auto verification = [&] {
    const auto& l = console.lines;
    const auto from = std::find(l.begin(), l.end(), "DATABASE SCHEMA VERIFICATION SYSTEM");
    const auto to = std::find(l.begin(), l.end(), "Checking for old timestamp formats...");
    EXPECT_TRUE(from != l.end() && to != l.end()) << console.all();
    return std::vector<std::string>(from, to);
  };
  // Snapshot of every schema object as "type name sql", ordered, so any change to an object's text
  // shows up in the comparison.
  const auto schema = [&] {
    std::vector<std::string> out;
    for (auto& r : open().query("SELECT type || ' ' || name || ' ' || sql FROM sqlite_master ORDER BY type, name"))
      out.push_back(r[0]);
    return out;
  };
  makeDatabaseFilesAhead();
  // Building ahead does not place switches.db at its final path; the file only appears once
  // initializeDatabases runs.
  EXPECT_FALSE(fs::exists(dbPath()));
  initializeDatabases();
  EXPECT_TRUE(console.has("Database created successfully!"));
  EXPECT_TRUE(console.has("Users database created successfully!"));
  const auto first = verification();
  const auto built = schema();
  // No file ending in .new may be left in the data folder once start-up is done.
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_FALSE(entry.path().string().ends_with(".new")) << entry.path();

  // Cleared so that the second slice holds only what the restart printed.
  console.lines.clear();
  initializeDatabases();
  EXPECT_FALSE(console.has("Database created successfully!"));
  EXPECT_EQ(verification(), first);
  EXPECT_EQ(schema(), built);
  // Keeps the comparison meaningful: two empty slices would also be equal.
  EXPECT_GT(first.size(), 40u);
}

// The image made in the build is the file a start-up builds: a fresh start from it prints the
// same lines and leaves the same objects in the same order, the same rows (time stamps apart,
// which carry the start's time), journal mode, page count and a sound file.
TEST_F(Bootstrap, FileWrittenFromTheBuildsImageIsTheFileAStartBuilds) {
  // The image carries the pages, the stamp list and the verification and settings-table lines that
  // the start-up build prints.
  const auto made = makeSwitchesImage();
  ASSERT_TRUE(made.has_value());
  EXPECT_GE(made->stamps.size(), 10u);  // the statistics, topology and system settings rows
  const auto describe = [&] {
    auto db = open();
    return test_support::describeDatabase(db);
  };
  const auto stamps = [&] {
    std::vector<std::string> out;
    for (auto& r : open().query("SELECT last_updated FROM syslog_statistics UNION ALL SELECT created_at FROM "
                                "topology_settings UNION ALL SELECT updated_at FROM system_settings"))
      out.push_back(r[0]);
    return out;
  };
  // SQLite's CURRENT_TIMESTAMP gives UTC text such as "2024-01-15 10:30:00", the same form as the
  // stored stamps, so plain string comparison orders them.
  const auto utcNow = [] {
    auto db = util::Database::open(":memory:");
    return *db.queryValue("SELECT CURRENT_TIMESTAMP");
  };

  // First pass without an image: record its lines and description, then wipe the folder so the
  // second pass starts from nothing.
  makeDatabaseFilesAhead();
  initializeDatabases();
  const auto builtLines = console.lines;
  const auto built = describe();
  fs::remove_all(folder());
  fs::create_directories(folder());
  console.lines.clear();

  // SwitchesImage holds string_views; these views point into made's strings, which stay alive for
  // the whole test.
  const std::vector<std::string_view> verification(made->verificationLines.begin(), made->verificationLines.end());
  const std::vector<std::string_view> settings(made->settingTableLines.begin(), made->settingTableLines.end());
  const SwitchesImage image{made->pages, made->stamps, verification, settings};
  // Stamps have one-second resolution, which is why the checks below allow equality with both
  // bounds.
  const std::string before = utcNow();
  // The image is handed over before the files are made ahead and before initializeDatabases, the
  // same order a start-up uses.
  buildMainDatabaseAhead(&image);
  makeDatabaseFilesAhead();
  initializeDatabases();
  const std::string after = utcNow();
  // The whole console output must match, not just the verification slice.
  EXPECT_EQ(console.lines, builtLines);
  EXPECT_EQ(describe(), built);
  for (const auto& stamp : stamps()) {
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_FALSE(entry.path().string().ends_with(".new")) << entry.path();
}

TEST_F(Bootstrap, RestartKeepsDataButEmptiesJobProgress) {
  initializeDatabases();
  {
    auto db = open();
    db.exec("INSERT INTO switches (name, ip, username, password) VALUES ('sw1', '10.0.0.1', 'u', 'p')");
    db.exec("INSERT INTO backup_progress (session_id, device_id, status) VALUES ('s', 1, 'running')");
    db.exec("INSERT INTO backup_log (session_id, device_id, level, message) VALUES ('s', 1, 'INFO', 'm')");
    // Restore history is kept across a restart, unlike the progress and log tables checked below.
    db.exec("INSERT INTO restores (session_id, device_id, backup_id, restore_target, status) VALUES ('r', 1, 1, 'running', 'completed')");
    db.exec("UPDATE system_settings SET setting_value='false' WHERE setting_key='syslog_protection_enabled'");
  }
  initializeDatabases();
  auto db = open();
  EXPECT_EQ(db.queryValue("SELECT name FROM switches WHERE id=1"), "sw1");
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM backup_progress"), "0");
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM backup_log"), "0");
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM restores"), "1");
  // A setting changed by the user survives the restart instead of going back to its default of
  // true.
  EXPECT_EQ(db.queryValue("SELECT setting_value FROM system_settings WHERE setting_key='syslog_protection_enabled'"), "false");
}

TEST_F(Bootstrap, JobsLeftUnfinishedAreRecordedAsFailed) {
  initializeDatabases();
  {
    auto db = open();
    db.exec("INSERT INTO switches (name, ip, username, password) VALUES ('sw1', '10.0.0.1', 'u', 'p')");
    // Only the running and pending rows (devices 1 and 2) count as interrupted; completed and
    // failed rows are left out of the count of 2.
    db.exec("INSERT INTO backup_progress (session_id, device_id, status) VALUES ('b', 1, 'running'), ('b', 2, 'pending'), "
            "('b', 3, 'completed'), ('b', 4, 'failed')");
    db.exec("INSERT INTO restore_progress (session_id, device_id, backup_id, restore_target, status) VALUES "
            "('r1', 1, 9, 'running', 'initializing'), ('r2', 1, 9, 'running', 'completed')");
    // The test creates batch_progress itself; start-up handles it when it is present, marking only
    // the running row 'x' as failed.
    db.exec("CREATE TABLE batch_progress (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL, device_id "
            "INTEGER NOT NULL, status TEXT DEFAULT 'pending', progress INTEGER DEFAULT 0, message TEXT, output TEXT, "
            "created_at TEXT, updated_at TEXT)");
    db.exec("INSERT INTO batch_progress (session_id, device_id, status, progress, message) VALUES "
            "('x', 1, 'running', 30, 'Executing commands...'), ('y', 1, 'completed', 100, 'done')");
  }
  initializeDatabases();
  EXPECT_TRUE(console.has("Interrupted by the last stop, recorded as failed: 2 device backup(s), 1 restore(s), 1 batch run(s)"))
      << console.all();
  auto db = open();
  // Each interrupted device becomes a FAILED backups row whose switch_id is the progress row's
  // device_id.
  const auto backups = db.query("SELECT switch_id, status, failure_reason FROM backups ORDER BY switch_id");
  ASSERT_EQ(backups.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(backups[i][0], std::to_string(i + 1));
    EXPECT_EQ(backups[i][1], "FAILED");
    EXPECT_EQ(backups[i][2], kInterruptedBackupReason);
  }
  // The device name and IP are copied from switches row 1 ('sw1') into the failed restore.
  EXPECT_EQ(db.query("SELECT session_id, device_name, device_ip, status, error_message FROM restores")[0].cells,
            (std::vector<std::string>{"r1", "sw1", "10.0.0.1", "FAILED", std::string(kInterruptedRestoreReason)}));
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM restores"), "1");
  EXPECT_EQ(db.queryValue("SELECT status || '|' || message FROM batch_progress WHERE session_id = 'x'"),
            "failed|" + std::string(kInterruptedBatchReason));
  EXPECT_EQ(db.queryValue("SELECT status FROM batch_progress WHERE session_id = 'y'"), "completed");
  // The session is still recognised as interrupted after its progress rows are gone; r1 is a
  // restore session, not a backup one, so it is not.
  EXPECT_TRUE(wasInterruptedBackupSession("b"));
  EXPECT_FALSE(wasInterruptedBackupSession("r1"));
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM backup_progress"), "0");
}

TEST_F(Bootstrap, OldLayoutsAreRepairedWithoutLosingRows) {
  {
    auto db = open();
    // An old switches table without syslog_enabled (and rows out of id order).
    db.exec("CREATE TABLE switches (id INTEGER PRIMARY KEY, name TEXT NOT NULL, ip TEXT NOT NULL, username TEXT NOT NULL, "
            "password TEXT NOT NULL, enable_password TEXT, port INTEGER DEFAULT 22, protocol TEXT, device_type TEXT, "
            "device_model TEXT, backup_schedule TEXT, last_backup TEXT, backup_options TEXT)");
    // Ids 7 and 3 are inserted out of order so that the rebuilt table is checked to keep the ids
    // rather than renumber them.
    db.exec("INSERT INTO switches (id, name, ip, username, password, enable_password, port, device_type) VALUES "
            "(7, 'core', '10.0.0.7', 'admin', 'ENC:abc', NULL, 2222, 'cisco_nxos'), (3, 'edge', '10.0.0.3', 'u', 'p', 'en', 22, 'hp_procurve')");
    db.exec("CREATE TABLE backups (id INTEGER PRIMARY KEY AUTOINCREMENT, switch_id INTEGER, timestamp TEXT NOT NULL, "
            "status TEXT NOT NULL, running_config_file TEXT)");
    db.exec("INSERT INTO backups (switch_id, timestamp, status, running_config_file) VALUES (7, '2024-01-01 00:00:00', 'success', 'f.txt')");
    // An old restore history without restore_timestamp and device_name (its index on the
    // timestamp used to stop the start).
    db.exec("CREATE TABLE restores (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL, device_id INTEGER NOT NULL, "
            "device_ip TEXT, backup_id INTEGER NOT NULL, restore_target TEXT NOT NULL, status TEXT NOT NULL, error_message TEXT)");
    db.exec("INSERT INTO restores (id, session_id, device_id, device_ip, backup_id, restore_target, status) VALUES "
            "(12, 'restore_1', 7, '10.0.0.7', 1, 'running', 'completed')");
    // The receiver's own statistics layout and two summary tables.
    db.exec("CREATE TABLE syslog_statistics (id INTEGER PRIMARY KEY, total INTEGER)");
    db.exec("CREATE TABLE syslog_device_summary (x TEXT)");
    db.exec("CREATE TABLE syslog_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp DATETIME NOT NULL, device_ip TEXT NOT NULL, "
            "device_name TEXT, hostname TEXT, severity_level INTEGER NOT NULL, severity_name TEXT NOT NULL, facility INTEGER, "
            "subsystem TEXT, message_code TEXT, category TEXT, raw_message TEXT NOT NULL, parsed_message TEXT NOT NULL, "
            "interface_info TEXT, acknowledged BOOLEAN DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)");
    // The second value is stored with literal single quotes around it, because doubled quotes in
    // an SQL string become one quote; both values end up as '2024-01-15 10:30:00'.
    db.exec("INSERT INTO syslog_messages (timestamp, device_ip, severity_level, severity_name, raw_message, parsed_message) "
            "VALUES ('2024-01-15T10:30:00', '10.0.0.1', 3, 'ERROR', 'r', 'p'), ('''2024-01-15 10:30:00''', '10.0.0.2', 5, 'NOTICE', 'r', 'p')");
  }
  initializeDatabases();
  EXPECT_TRUE(console.has("  ❌ Missing column 'syslog_enabled' in switches"));
  EXPECT_TRUE(console.has("  ✓ Switches table recreated (2 devices restored)"));
  EXPECT_TRUE(console.has("  🔧 Detected old syslog_statistics schema, recreating..."));
  EXPECT_TRUE(console.has("  → Found 2 existing messages, populating statistics..."));
  EXPECT_TRUE(console.has("Found 2 messages with old timestamp format, fixing..."));
  auto db = open();
  // Ids and every shared column survive; new columns take their defaults.
  auto core = db.queryOne("SELECT name, ip, username, password, enable_password, port, device_type, syslog_enabled FROM switches WHERE id=7");
  ASSERT_TRUE(core);
  // Columns the old table lacked take their defaults, so syslog_enabled reads 1.
  EXPECT_EQ(core->cells, (std::vector<std::string>{"core", "10.0.0.7", "admin", "ENC:abc", "NULL", "2222", "cisco_nxos", "1"}));
  EXPECT_EQ(db.queryValue("SELECT enable_password FROM switches WHERE id=3"), "en");
  EXPECT_EQ(db.queryValue("SELECT running_config_file FROM backups WHERE switch_id=7"), "f.txt");
  // Columns added to backups go after the old ones, so the last one is changes_detected.
  EXPECT_TRUE(db.columnNames("backups").back() == "changes_detected");
  EXPECT_TRUE(console.has("  ❌ Missing column 'device_name' in restores"));
  // The comparison yields 1 when the added restore_timestamp column holds a non-empty value.
  auto restore = db.queryOne("SELECT session_id, device_id, device_ip, status, restore_timestamp <> '' FROM restores WHERE id=12");
  ASSERT_TRUE(restore);
  EXPECT_EQ(restore->cells, (std::vector<std::string>{"restore_1", "7", "10.0.0.7", "completed", "1"}));
  db.execute("INSERT INTO restores (session_id, device_id, device_name, backup_id, restore_target, status) VALUES "
             "('restore_2', 7, 'core', 1, 'running', 'completed')");
  // The next id is 13, so the rebuilt table continues numbering after the kept row 12.
  EXPECT_EQ(db.queryValue("SELECT id FROM restores WHERE session_id='restore_2'"), "13");
  // Two existing messages from two distinct device IPs give totals of 2 and 2.
  EXPECT_EQ(db.queryValue("SELECT stat_value FROM syslog_statistics WHERE stat_key='total_messages'"), "2");
  EXPECT_EQ(db.queryValue("SELECT stat_value FROM syslog_statistics WHERE stat_key='total_devices'"), "2");
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM syslog_messages WHERE timestamp='2024-01-15 10:30:00'"), "2");
  // The rename of the repaired table must not leave other tables pointing at a temporary name.
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%before_repair%'"), "0");
}

TEST_F(Bootstrap, StatisticsAreLeftAloneWhenAlreadyCounted) {
  initializeDatabases();
  {
    auto db = open();
    // Without the trigger the 1200 inserts leave the total at its old value, which is then set to
    // 5 so it disagrees with the real count.
    db.exec("DROP TRIGGER tr_syslog_insert_update_stats");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1200) "
            "INSERT INTO syslog_messages (timestamp, device_ip, severity_level, severity_name, raw_message, parsed_message) "
            "SELECT '2024-01-01 00:00:00', '10.0.0.1', 6, 'INFO', 'r', 'p' FROM n");
    db.exec("UPDATE syslog_statistics SET stat_value=5 WHERE stat_key='total_messages'");
  }
  // Cleared so the checks see only what the second start printed.
  console.lines.clear();
  initializeDatabases();
  // The mismatch between 5 and 1200 is reported, but the stored total of 5 is kept as it is.
  EXPECT_TRUE(console.has("  → Current stats total: 5, Actual messages: 1200"));
  EXPECT_TRUE(console.has("  ✓ Materialized statistics already populated (5 messages)"));
}

TEST_F(Bootstrap, ExistingUsersDatabaseIsOpenedUnchanged) {
  {
    // A users.db that already exists but has only a users table and no sessions table.
    auto users = util::Database::open((folder() / "users.db").string());
    users.exec("CREATE TABLE users (id INTEGER PRIMARY KEY, username TEXT)");
  }
  initializeDatabases();
  ASSERT_NE(usersDb(), nullptr);
  // Start-up connects to the existing file and adds no sessions table to it.
  EXPECT_FALSE(usersDb()->tableExists("sessions"));
  EXPECT_TRUE(console.has("Users database connection successful!"));
}

TEST_F(Bootstrap, UnwritableDataFolderIsFatal) {
  // Root bypasses file permissions, so the write failure this test needs would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
  // Read and execute only: files cannot be created in the folder, and initializeDatabases must
  // throw StartupFatal.
  fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(initializeDatabases(), StartupFatal);
  // Write permission comes back so TempDir can delete the folder; EXPECT_THROW does not abort the
  // test, so this line runs even when the check fails.
  fs::permissions(folder(), fs::perms::owner_all);
}
