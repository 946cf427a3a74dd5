-- The dashboard's own layout of the syslog tables in switches.db: the message table as it
-- creates it, its fifteen indexes, the key/value statistics table, the summary tables and
-- the three statistics triggers, plus the settings row it seeds. The receiver's tests load
-- it to show that the receiver works on a database the dashboard created first, and the
-- load benchmark loads it to measure inserts against the full schema.
CREATE TABLE IF NOT EXISTS switches (id INTEGER PRIMARY KEY, name TEXT NOT NULL, ip TEXT NOT NULL,
  username TEXT NOT NULL, password TEXT NOT NULL, enable_password TEXT, port INTEGER DEFAULT 22,
  protocol TEXT DEFAULT 'ssh', device_type TEXT DEFAULT 'cisco_ios', device_model TEXT, backup_schedule TEXT,
  last_backup TEXT, backup_options TEXT DEFAULT '{"running":true,"vlans":true}', syslog_enabled INTEGER DEFAULT 1,
  UNIQUE(name, ip));
CREATE TABLE IF NOT EXISTS system_settings (id INTEGER PRIMARY KEY, setting_key TEXT NOT NULL UNIQUE,
  setting_value TEXT NOT NULL, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
INSERT OR IGNORE INTO system_settings (id, setting_key, setting_value) VALUES (1, 'syslog_protection_enabled', 'true');
INSERT OR IGNORE INTO system_settings (id, setting_key, setting_value) VALUES (2, 'syslog_only_mode', 'false');
CREATE TABLE IF NOT EXISTS syslog_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp DATETIME NOT NULL,
  device_ip TEXT NOT NULL, device_name TEXT, hostname TEXT, severity_level INTEGER NOT NULL,
  severity_name TEXT NOT NULL, facility INTEGER, subsystem TEXT, message_code TEXT, category TEXT,
  raw_message TEXT NOT NULL, parsed_message TEXT NOT NULL, interface_info TEXT, acknowledged BOOLEAN DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp ON syslog_messages(timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_syslog_device_ip ON syslog_messages(device_ip);
CREATE INDEX IF NOT EXISTS idx_syslog_severity_level ON syslog_messages(severity_level);
CREATE INDEX IF NOT EXISTS idx_syslog_severity_name ON syslog_messages(severity_name);
CREATE INDEX IF NOT EXISTS idx_syslog_subsystem ON syslog_messages(subsystem);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_device ON syslog_messages(timestamp DESC, device_ip);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_severity ON syslog_messages(timestamp DESC, severity_name, severity_level);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_subsystem ON syslog_messages(timestamp DESC, subsystem);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_hostname ON syslog_messages(timestamp DESC, hostname);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_device_distinct ON syslog_messages(timestamp DESC, device_ip, device_name, hostname);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_parsed_severity ON syslog_messages(timestamp DESC, parsed_message, severity_level);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_interface ON syslog_messages(timestamp DESC, interface_info);
CREATE INDEX IF NOT EXISTS idx_syslog_device_timestamp_severity ON syslog_messages(device_name, timestamp DESC, severity_level);
CREATE INDEX IF NOT EXISTS idx_syslog_parsed_timestamp ON syslog_messages(parsed_message, timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_syslog_timestamp_device_message ON syslog_messages(timestamp DESC, device_ip, device_name, parsed_message);
CREATE TABLE IF NOT EXISTS syslog_statistics (stat_key TEXT PRIMARY KEY, stat_value INTEGER NOT NULL DEFAULT 0,
  last_updated DATETIME DEFAULT CURRENT_TIMESTAMP);
INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES ('total_messages', 0);
INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES ('last_24h_count', 0);
INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES ('total_devices', 0);
CREATE TABLE IF NOT EXISTS syslog_device_summary (device_ip TEXT PRIMARY KEY, device_name TEXT,
  message_count INTEGER NOT NULL DEFAULT 0, last_message_time DATETIME, last_updated DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE IF NOT EXISTS syslog_severity_summary (severity_name TEXT PRIMARY KEY, severity_level INTEGER NOT NULL,
  message_count INTEGER NOT NULL DEFAULT 0, last_updated DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE IF NOT EXISTS syslog_stats_hourly (id INTEGER PRIMARY KEY AUTOINCREMENT, hour_bucket DATETIME NOT NULL,
  device_ip TEXT, severity_name TEXT, subsystem TEXT, message_count INTEGER NOT NULL DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, UNIQUE(hour_bucket, device_ip, severity_name, subsystem));
CREATE INDEX IF NOT EXISTS idx_syslog_hourly_bucket ON syslog_stats_hourly(hour_bucket DESC);
CREATE INDEX IF NOT EXISTS idx_syslog_hourly_device ON syslog_stats_hourly(hour_bucket DESC, device_ip);
CREATE INDEX IF NOT EXISTS idx_syslog_hourly_severity ON syslog_stats_hourly(hour_bucket DESC, severity_name);
INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES ('critical_count', 0);
INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES ('warning_count', 0);
INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES ('security_events', 0);
INSERT OR IGNORE INTO syslog_statistics (stat_key, stat_value) VALUES ('last_aggregation', 0);
DROP TRIGGER IF EXISTS tr_syslog_insert_update_stats;
DROP TRIGGER IF EXISTS tr_syslog_insert_update_device;
DROP TRIGGER IF EXISTS tr_syslog_insert_update_severity;
CREATE TRIGGER tr_syslog_insert_update_stats AFTER INSERT ON syslog_messages BEGIN
  UPDATE syslog_statistics SET stat_value = stat_value + 1, last_updated = datetime('now') WHERE stat_key = 'total_messages';
  UPDATE syslog_statistics SET stat_value = stat_value + 1, last_updated = datetime('now')
    WHERE stat_key = 'last_24h_count' AND NEW.timestamp >= datetime('now', '-1 day');
END;
CREATE TRIGGER tr_syslog_insert_update_device AFTER INSERT ON syslog_messages BEGIN
  INSERT INTO syslog_device_summary (device_ip, device_name, message_count, last_message_time, last_updated)
    VALUES (NEW.device_ip, NEW.device_name, 1, NEW.timestamp, datetime('now'))
    ON CONFLICT(device_ip) DO UPDATE SET device_name = COALESCE(NEW.device_name, device_name),
      message_count = message_count + 1, last_message_time = NEW.timestamp, last_updated = datetime('now');
  UPDATE syslog_statistics SET stat_value = (SELECT COUNT(DISTINCT device_ip) FROM syslog_device_summary),
    last_updated = datetime('now') WHERE stat_key = 'total_devices';
END;
CREATE TRIGGER tr_syslog_insert_update_severity AFTER INSERT ON syslog_messages BEGIN
  INSERT INTO syslog_severity_summary (severity_name, severity_level, message_count, last_updated)
    VALUES (NEW.severity_name, NEW.severity_level, 1, datetime('now'))
    ON CONFLICT(severity_name) DO UPDATE SET message_count = message_count + 1, last_updated = datetime('now');
END;
