/*
 * Holds the SQL text behind each constant the header declares and builds the dashboard's syslog
 * layout as one script. Each constant is a single statement with no trailing semicolon, and each
 * index array goes with the table defined just before it. Table and index statements use IF NOT
 * EXISTS, and seed rows use INSERT OR IGNORE, so running them again leaves existing data alone.
 * The triggers have no such guard, so the script drops them by name before creating them. The two
 * fills lack their INSERT verb, so the caller decides whether existing summary rows are kept or
 * replaced.
 */
#include "core/schema.hpp"

namespace core::schema {

// UNIQUE(name, ip) rejects only a repeat of the pair. The same name at a second address, or one
// address under two names, is still accepted. backup_options defaults to a JSON text that enables
// the running and vlans parts.
const std::string_view kSwitches = R"(CREATE TABLE IF NOT EXISTS switches (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    ip TEXT NOT NULL,
    username TEXT NOT NULL,
    password TEXT NOT NULL,
    enable_password TEXT,
    port INTEGER DEFAULT 22,
    protocol TEXT DEFAULT 'ssh',
    device_type TEXT DEFAULT 'cisco_ios',
    device_model TEXT,
    backup_schedule TEXT,
    last_backup TEXT,
    backup_options TEXT DEFAULT '{"running":true,"vlans":true}',
    syslog_enabled INTEGER DEFAULT 1,
    UNIQUE(name, ip)
))";

const std::string_view kBackups = R"(CREATE TABLE IF NOT EXISTS backups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    switch_id INTEGER,
    timestamp TEXT NOT NULL,
    status TEXT NOT NULL,
    failure_reason TEXT,
    running_config_status TEXT,
    running_config_file TEXT,
    startup_config_status TEXT,
    startup_config_file TEXT,
    vlan_config_status TEXT,
    vlan_config_file TEXT,
    changes_detected TEXT DEFAULT NULL,
    FOREIGN KEY(switch_id) REFERENCES switches(id)
))";

// By the leftmost-prefix rule, the first index serves lookups by switch in time order. The second
// serves time-window scans across all switches. A filter on status alone can use neither.
const std::string_view kBackupsIndexes[2] = {
    "CREATE INDEX IF NOT EXISTS idx_backups_switch_timestamp ON backups(switch_id, timestamp, status)",
    "CREATE INDEX IF NOT EXISTS idx_backups_timestamp ON backups(timestamp, switch_id, status)"};

// CURRENT_TIMESTAMP stores UTC text in the form "YYYY-MM-DD HH:MM:SS". name is UNIQUE, so adding a
// second profile with an existing name fails.
const std::string_view kBackupProfiles = R"(CREATE TABLE IF NOT EXISTS backup_profiles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    description TEXT,
    schedule_type TEXT NOT NULL,
    schedule_time TEXT NOT NULL,
    schedule_day TEXT,
    last_run TEXT,
    next_run TEXT,
    enabled INTEGER DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))";

// Many-to-many link between profiles and switches. When foreign keys are enforced, deleting either
// side removes its links. UNIQUE(profile_id, switch_id) stops the same switch from being listed
// twice in one profile.
const std::string_view kSwitchProfileMap = R"(CREATE TABLE IF NOT EXISTS switch_profile_map (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    profile_id INTEGER NOT NULL,
    switch_id INTEGER NOT NULL,
    FOREIGN KEY(profile_id) REFERENCES backup_profiles(id) ON DELETE CASCADE,
    FOREIGN KEY(switch_id) REFERENCES switches(id) ON DELETE CASCADE,
    UNIQUE(profile_id, switch_id)
))";

// UNIQUE(session_id, device_id) keeps one progress row per device per session, so later updates
// for that pair must update the row rather than add another.
const std::string_view kBackupProgress = R"(CREATE TABLE IF NOT EXISTS backup_progress (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    device_id INTEGER NOT NULL,
    status TEXT NOT NULL,
    progress INTEGER DEFAULT 0,
    current_stage TEXT,
    message TEXT,
    started_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    completed_at DATETIME,
    UNIQUE(session_id, device_id)
))";

// Unlike the progress table, there is no uniqueness here: each log line is its own row. The
// default datetime('now') is UTC.
const std::string_view kBackupLog = R"(CREATE TABLE IF NOT EXISTS backup_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    device_id INTEGER NOT NULL,
    device_name TEXT,
    timestamp TEXT NOT NULL DEFAULT (datetime('now')),
    level TEXT NOT NULL,
    stage TEXT,
    message TEXT NOT NULL,
    progress INTEGER DEFAULT 0
))";

// These indexes serve reading one session's lines and scanning or pruning by time.
const std::string_view kBackupLogIndexes[2] = {
    "CREATE INDEX IF NOT EXISTS idx_backup_log_session ON backup_log(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_backup_log_timestamp ON backup_log(timestamp)"};

// UNIQUE(session_id) alone allows one row per session. A restore session therefore tracks a single
// device, while a backup session can track many.
const std::string_view kRestoreProgress = R"(CREATE TABLE IF NOT EXISTS restore_progress (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    device_id INTEGER NOT NULL,
    backup_id INTEGER NOT NULL,
    restore_target TEXT NOT NULL,
    status TEXT NOT NULL,
    progress INTEGER DEFAULT 0,
    message TEXT,
    started_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    completed_at DATETIME,
    UNIQUE(session_id)
))";

// This mirrors backup_log without device_name. Its default timestamp is also UTC.
const std::string_view kRestoreLog = R"(CREATE TABLE IF NOT EXISTS restore_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    device_id INTEGER NOT NULL,
    timestamp TEXT NOT NULL DEFAULT (datetime('now')),
    level TEXT NOT NULL,
    stage TEXT,
    message TEXT NOT NULL,
    progress INTEGER DEFAULT 0
))";

const std::string_view kRestoreLogIndexes[2] = {
    "CREATE INDEX IF NOT EXISTS idx_restore_log_session ON restore_log(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_restore_log_timestamp ON restore_log(timestamp)"};

// Permanent record of each restore. pre_restore_backup_id is nullable and points at the backup
// taken before the restore, when there is one. Both backup references point into the same backups
// table.
const std::string_view kRestores = R"(CREATE TABLE IF NOT EXISTS restores (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    device_id INTEGER NOT NULL,
    device_name TEXT,
    device_ip TEXT,
    backup_id INTEGER NOT NULL,
    backup_timestamp TEXT,
    restore_target TEXT NOT NULL,
    restore_timestamp TEXT NOT NULL DEFAULT (datetime('now')),
    status TEXT NOT NULL,
    pre_restore_backup_id INTEGER,
    error_message TEXT,
    performed_by TEXT DEFAULT 'admin',
    FOREIGN KEY(device_id) REFERENCES switches(id),
    FOREIGN KEY(backup_id) REFERENCES backups(id),
    FOREIGN KEY(pre_restore_backup_id) REFERENCES backups(id)
))";

const std::string_view kRestoresIndexes[3] = {
    "CREATE INDEX IF NOT EXISTS idx_restores_device ON restores(device_id)",
    "CREATE INDEX IF NOT EXISTS idx_restores_timestamp ON restores(restore_timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_restores_session ON restores(session_id)"};

// Results are keyed by device_ip text, not by a switches id, so pings to addresses outside the
// switches table can be stored too. A failed ping can leave response_time NULL.
const std::string_view kPingResults = R"(CREATE TABLE IF NOT EXISTS ping_results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    device_ip TEXT NOT NULL,
    device_name TEXT,
    timestamp DATETIME DEFAULT CURRENT_TIMESTAMP,
    response_time REAL,
    success INTEGER NOT NULL,
    packet_loss REAL DEFAULT 0.0,
    packets_sent INTEGER DEFAULT 3,
    packets_received INTEGER DEFAULT 0
))";

// The last index covers per-address history in time order. The single-column indexes serve lookups
// by time, by address or by outcome alone.
const std::string_view kPingResultsIndexes[4] = {
    "CREATE INDEX IF NOT EXISTS idx_ping_timestamp ON ping_results(timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_ping_device_ip ON ping_results(device_ip)",
    "CREATE INDEX IF NOT EXISTS idx_ping_success ON ping_results(success)",
    "CREATE INDEX IF NOT EXISTS idx_ping_device_timestamp ON ping_results(device_ip, timestamp)"};

// Key-value store. setting_key is UNIQUE and every value is stored as text, so callers compare the
// strings 'true' and 'false'.
const std::string_view kSystemSettings = R"(CREATE TABLE IF NOT EXISTS system_settings (
    id INTEGER PRIMARY KEY,
    setting_key TEXT NOT NULL UNIQUE,
    setting_value TEXT NOT NULL,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))";

// Fixed ids plus INSERT OR IGNORE mean a rerun never overwrites a value that was changed later.
// The row is skipped if either its id or its key already exists.
const std::string_view kSystemSettingsSeeds[2] = {
    "INSERT OR IGNORE INTO system_settings (id, setting_key, setting_value) VALUES (1, 'syslog_protection_enabled', "
    "'true')",
    "INSERT OR IGNORE INTO system_settings (id, setting_key, setting_value) VALUES (2, 'syslog_only_mode', 'false')"};

// UNIQUE name makes a second group with the same name fail on insert.
const std::string_view kDeviceGroups = R"(CREATE TABLE IF NOT EXISTS device_groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    description TEXT,
    color TEXT DEFAULT '#007bff',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))";

// Same shape as switch_profile_map: cascade on delete from either side, and one row per group and
// switch pair.
const std::string_view kDeviceGroupMap = R"(CREATE TABLE IF NOT EXISTS device_group_map (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    group_id INTEGER NOT NULL,
    switch_id INTEGER NOT NULL,
    FOREIGN KEY(group_id) REFERENCES device_groups(id) ON DELETE CASCADE,
    FOREIGN KEY(switch_id) REFERENCES switches(id) ON DELETE CASCADE,
    UNIQUE(group_id, switch_id)
))";

// device_id may be NULL, so a device can be stored with only its name. position_x and position_y
// start at 0 until a layout sets them.
const std::string_view kTopologyDevices = R"(CREATE TABLE IF NOT EXISTS topology_devices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    device_id INTEGER,
    device_name TEXT NOT NULL,
    device_ip TEXT,
    device_type TEXT,
    device_model TEXT,
    ios_version TEXT,
    platform TEXT,
    position_x REAL DEFAULT 0,
    position_y REAL DEFAULT 0,
    status TEXT DEFAULT 'unknown',
    last_seen TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    discovered_via TEXT,
    is_core INTEGER DEFAULT 0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (device_id) REFERENCES switches(id)
))";

// Links refer to topology_devices ids, not switches ids. The a/b names are stored again as text
// next to the ids.
const std::string_view kTopologyLinks = R"(CREATE TABLE IF NOT EXISTS topology_links (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    device_a_id INTEGER NOT NULL,
    device_b_id INTEGER NOT NULL,
    device_a_name TEXT,
    device_b_name TEXT,
    interface_a TEXT,
    interface_b TEXT,
    link_type TEXT DEFAULT 'CDP',
    status TEXT DEFAULT 'up',
    bandwidth TEXT,
    last_seen TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (device_a_id) REFERENCES topology_devices(id),
    FOREIGN KEY (device_b_id) REFERENCES topology_devices(id)
))";

// Both core-switch columns are nullable references to switches. discovery_enabled starts at 0, so
// discovery is off until it is turned on.
const std::string_view kTopologySettings = R"(CREATE TABLE IF NOT EXISTS topology_settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    core_switch_id INTEGER,
    backup_core_switch_id INTEGER,
    discovery_enabled INTEGER DEFAULT 0,
    discovery_interval INTEGER DEFAULT 15,
    last_discovery TIMESTAMP,
    auto_layout INTEGER DEFAULT 1,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (core_switch_id) REFERENCES switches(id),
    FOREIGN KEY (backup_core_switch_id) REFERENCES switches(id)
))";

// The link index puts device_a_id first, so lookups by device_b_id alone cannot use it.
const std::string_view kTopologyIndexes[3] = {
    "CREATE INDEX IF NOT EXISTS idx_topology_devices_device_id ON topology_devices(device_id)",
    "CREATE INDEX IF NOT EXISTS idx_topology_devices_status ON topology_devices(status)",
    "CREATE INDEX IF NOT EXISTS idx_topology_links_devices ON topology_links(device_a_id, device_b_id)"};

// timestamp has no default, so every insert must supply it. The day-window statements compare it
// as text, so it must use the "YYYY-MM-DD HH:MM:SS" form. acknowledged is stored by SQLite as the
// integer 0 or 1.
const std::string_view kSyslogMessages = R"(CREATE TABLE IF NOT EXISTS syslog_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp DATETIME NOT NULL,
    device_ip TEXT NOT NULL,
    device_name TEXT,
    hostname TEXT,
    severity_level INTEGER NOT NULL,
    severity_name TEXT NOT NULL,
    facility INTEGER,
    subsystem TEXT,
    message_code TEXT,
    category TEXT,
    raw_message TEXT NOT NULL,
    parsed_message TEXT NOT NULL,
    interface_info TEXT,
    acknowledged BOOLEAN DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))";

// Single-column indexes for filters on one field. Only timestamp is kept in descending order, for
// newest-first listing.
const std::string_view kSyslogBasicIndexes[5] = {
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp ON syslog_messages(timestamp DESC)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_device_ip ON syslog_messages(device_ip)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_severity_level ON syslog_messages(severity_level)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_severity_name ON syslog_messages(severity_name)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_subsystem ON syslog_messages(subsystem)"};

// Each index leads with timestamp DESC and then carries the column a dashboard panel filters or
// groups by. A time-window query can then find that column in the index.
const std::string_view kSyslogDashboardIndexes[5] = {
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_device ON syslog_messages(timestamp DESC, device_ip)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_severity ON syslog_messages(timestamp DESC, severity_name, severity_level)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_subsystem ON syslog_messages(timestamp DESC, subsystem)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_hostname ON syslog_messages(timestamp DESC, hostname)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_device_distinct ON syslog_messages(timestamp DESC, device_ip, device_name, hostname)"};

// Two indexes lead with a column other than time, device_name or parsed_message, for per-device
// and per-message history.
const std::string_view kSyslogAnalysisIndexes[5] = {
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_parsed_severity ON syslog_messages(timestamp DESC, parsed_message, severity_level)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_interface ON syslog_messages(timestamp DESC, interface_info)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_device_timestamp_severity ON syslog_messages(device_name, timestamp DESC, severity_level)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_parsed_timestamp ON syslog_messages(parsed_message, timestamp DESC)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_device_message ON syslog_messages(timestamp DESC, device_ip, device_name, parsed_message)"};

// The triggers only UPDATE rows that already exist here. An UPDATE that matches no stat_key
// changes nothing, so every key must be seeded before any messages arrive.
const std::string_view kSyslogStatistics = R"(CREATE TABLE IF NOT EXISTS syslog_statistics (
    stat_key TEXT PRIMARY KEY,
    stat_value INTEGER NOT NULL DEFAULT 0,
    last_updated DATETIME DEFAULT CURRENT_TIMESTAMP
))";

// Seven keys. The script seeds indexes 0 to 2 right after creating the table and indexes 3 to 6
// after the hourly table.
const std::string_view kSyslogStatisticsKeys[7] = {"total_messages",  "last_24h_count",  "total_devices",
                                                   "critical_count",  "warning_count",   "security_events",
                                                   "last_aggregation"};

// The device_ip primary key is the conflict target the device trigger upserts on.
const std::string_view kSyslogDeviceSummary = R"(CREATE TABLE IF NOT EXISTS syslog_device_summary (
    device_ip TEXT PRIMARY KEY,
    device_name TEXT,
    message_count INTEGER NOT NULL DEFAULT 0,
    last_message_time DATETIME,
    last_updated DATETIME DEFAULT CURRENT_TIMESTAMP
))";

// On conflict the trigger only increments message_count. severity_level keeps the value from the
// first message with that name.
const std::string_view kSyslogSeveritySummary = R"(CREATE TABLE IF NOT EXISTS syslog_severity_summary (
    severity_name TEXT PRIMARY KEY,
    severity_level INTEGER NOT NULL,
    message_count INTEGER NOT NULL DEFAULT 0,
    last_updated DATETIME DEFAULT CURRENT_TIMESTAMP
))";

// SQLite treats NULLs as distinct in UNIQUE constraints. Rows whose device_ip, severity_name or
// subsystem is NULL therefore never conflict with each other.
const std::string_view kSyslogStatsHourly = R"(CREATE TABLE IF NOT EXISTS syslog_stats_hourly (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    hour_bucket DATETIME NOT NULL,
    device_ip TEXT,
    severity_name TEXT,
    subsystem TEXT,
    message_count INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(hour_bucket, device_ip, severity_name, subsystem)
))";

// All three indexes lead with hour_bucket DESC, so newest buckets come first, filtered by device
// or severity.
const std::string_view kSyslogStatsHourlyIndexes[3] = {
    "CREATE INDEX IF NOT EXISTS idx_syslog_hourly_bucket ON syslog_stats_hourly(hour_bucket DESC)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_hourly_device ON syslog_stats_hourly(hour_bucket DESC, device_ip)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_hourly_severity ON syslog_stats_hourly(hour_bucket DESC, severity_name)"};

// These names must match the names inside kSyslogTriggers. The script drops triggers by these
// names, and a mismatch would leave an old trigger in place and make the next CREATE TRIGGER fail.
const std::string_view kSyslogTriggerNames[3] = {
    "tr_syslog_insert_update_stats", "tr_syslog_insert_update_device", "tr_syslog_insert_update_severity"};

// The first trigger counts every message toward total_messages. It counts toward last_24h_count
// only when the message's own time is within the last local day. For example, a message stamped
// two days ago raises the total but not the day count. Nothing lowers the day count as time
// passes, which kSyslogDayRecount corrects. The second trigger upserts the device row, keeping the
// old name when the new one is NULL through COALESCE, and then recounts devices. The third upserts
// the severity row.
const std::string_view kSyslogTriggers[3] = {
    R"(CREATE TRIGGER tr_syslog_insert_update_stats AFTER INSERT ON syslog_messages
BEGIN
    UPDATE syslog_statistics SET stat_value = stat_value + 1, last_updated = datetime('now') WHERE stat_key = 'total_messages';
    UPDATE syslog_statistics SET stat_value = stat_value + 1, last_updated = datetime('now') WHERE stat_key = 'last_24h_count' AND NEW.timestamp >= datetime('now', 'localtime', '-1 day');
END)",
    R"(CREATE TRIGGER tr_syslog_insert_update_device AFTER INSERT ON syslog_messages
BEGIN
    INSERT INTO syslog_device_summary (device_ip, device_name, message_count, last_message_time, last_updated) VALUES (NEW.device_ip, NEW.device_name, 1, NEW.timestamp, datetime('now'))
    ON CONFLICT(device_ip) DO UPDATE SET device_name = COALESCE(NEW.device_name, device_name), message_count = message_count + 1, last_message_time = NEW.timestamp, last_updated = datetime('now');
    UPDATE syslog_statistics SET stat_value = (SELECT COUNT(DISTINCT device_ip) FROM syslog_device_summary), last_updated = datetime('now') WHERE stat_key = 'total_devices';
END)",
    R"(CREATE TRIGGER tr_syslog_insert_update_severity AFTER INSERT ON syslog_messages
BEGIN
    INSERT INTO syslog_severity_summary (severity_name, severity_level, message_count, last_updated) VALUES (NEW.severity_name, NEW.severity_level, 1, datetime('now'))
    ON CONFLICT(severity_name) DO UPDATE SET message_count = message_count + 1, last_updated = datetime('now');
END)"};

// A full count that replaces whatever the trigger increments have accumulated.
const std::string_view kSyslogTotalRecount =
    "UPDATE syslog_statistics SET stat_value = (SELECT COUNT(*) FROM syslog_messages), last_updated = datetime('now') "
    "WHERE stat_key = 'total_messages'";
// The comparison is on text. datetime() yields "YYYY-MM-DD HH:MM:SS", which sorts in time order
// only when the stored timestamps use the same form.
const std::string_view kSyslogDayRecount =
    "UPDATE syslog_statistics SET stat_value = (SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= "
    "datetime('now', 'localtime', '-1 day')), last_updated = datetime('now') WHERE stat_key = 'last_24h_count'";
// device_ip is the summary table's primary key, so COUNT(DISTINCT) here equals that table's row
// count.
const std::string_view kSyslogDeviceCount =
    "UPDATE syslog_statistics SET stat_value = (SELECT COUNT(DISTINCT device_ip) FROM syslog_device_summary), "
    "last_updated = datetime('now') WHERE stat_key = 'total_devices'";
// Rebuilds one summary row per address from the messages, skipping NULL or empty addresses. Three
// messages from one address give a single row with message_count 3, the latest timestamp and the
// greatest non-NULL name. With a plain INSERT, an address already in the summary makes the
// statement fail on its primary key.
const std::string_view kSyslogDeviceSummaryFill =
    "INTO syslog_device_summary (device_ip, device_name, message_count, last_message_time, last_updated) "
    "SELECT device_ip, MAX(device_name), COUNT(*), MAX(timestamp), datetime('now') FROM syslog_messages "
    "WHERE device_ip IS NOT NULL AND device_ip != '' GROUP BY device_ip";
// CAST to TEXT makes values stored with different types fall into one group. MIN keeps the lowest
// level recorded for that name.
const std::string_view kSyslogSeveritySummaryFill =
    "INTO syslog_severity_summary (severity_name, severity_level, message_count, last_updated) "
    "SELECT CAST(severity_name AS TEXT) AS severity_name, MIN(severity_level), COUNT(*), datetime('now') "
    "FROM syslog_messages GROUP BY CAST(severity_name AS TEXT)";

// The salt is stored beside the hash for each user. role defaults to 'viewer'. The lock fields and
// failed_login_attempts start at 0.
const std::string_view kUsers = R"(CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE,
    email TEXT,
    password_hash TEXT NOT NULL,
    salt TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'viewer',
    is_active INTEGER DEFAULT 1,
    is_locked INTEGER DEFAULT 0,
    failed_login_attempts INTEGER DEFAULT 0,
    last_failed_login DATETIME,
    last_login DATETIME,
    last_login_ip TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    must_change_password INTEGER DEFAULT 0
))";

// session_token is UNIQUE. When foreign keys are enforced, deleting a user deletes that user's
// sessions.
const std::string_view kSessions = R"(CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL,
    session_token TEXT NOT NULL UNIQUE,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    expires_at DATETIME NOT NULL,
    last_activity DATETIME DEFAULT CURRENT_TIMESTAMP,
    ip_address TEXT,
    user_agent TEXT,
    FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
))";

const std::string_view kUsersIndexes[3] = {
    "CREATE INDEX IF NOT EXISTS idx_sessions_token ON sessions(session_token)",
    "CREATE INDEX IF NOT EXISTS idx_sessions_user ON sessions(user_id)",
    "CREATE INDEX IF NOT EXISTS idx_users_username ON users(username)"};

// Builds the script by appending statements in a fixed order. Each table comes before its indexes,
// statistics rows are seeded before the triggers that update them, and the summary tables exist
// before the triggers that write into them.
std::string dashboardSyslogScript() {
  std::string script;
  // Appends the terminator that the constants leave out, so the result runs as one multi-statement
  // script.
  const auto add = [&](std::string_view statement) {
    script += statement;
    script += ";\n";
  };
  // Builds the INSERT by splicing the key text into a SQL literal. It is only fed entries of
  // kSyslogStatisticsKeys. OR IGNORE keeps existing counters at their current values.
  const auto seed = [&](std::string_view key) {
    add("INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES ('" + std::string(key) + "', 0)");
  };
  add(kSwitches);
  add(kSystemSettings);
  for (auto sql : kSystemSettingsSeeds) add(sql);
  add(kSyslogMessages);
  for (auto sql : kSyslogBasicIndexes) add(sql);
  for (auto sql : kSyslogDashboardIndexes) add(sql);
  for (auto sql : kSyslogAnalysisIndexes) add(sql);
  add(kSyslogStatistics);
  // Seeds indexes 0 to 2 with the statistics table.
  for (std::size_t i = 0; i < 3; ++i) seed(kSyslogStatisticsKeys[i]);
  add(kSyslogDeviceSummary);
  add(kSyslogSeveritySummary);
  add(kSyslogStatsHourly);
  for (auto sql : kSyslogStatsHourlyIndexes) add(sql);
  // Seeds the remaining four keys, indexes 3 to 6, after the hourly table.
  for (std::size_t i = 3; i < std::size(kSyslogStatisticsKeys); ++i) seed(kSyslogStatisticsKeys[i]);
  // Dropping first lets the unguarded CREATE TRIGGER statements run again on an existing database,
  // and it replaces older trigger bodies with these.
  for (auto name : kSyslogTriggerNames) add("DROP TRIGGER IF EXISTS " + std::string(name));
  for (auto sql : kSyslogTriggers) add(sql);
  return script;
}

}  // namespace core::schema
