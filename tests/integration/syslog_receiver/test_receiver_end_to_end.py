"""The main road: datagrams in over loopback, parsed rows out, and the program's own lines."""
import datetime
import signal
import socket

from syslog_helpers import dashboard_schema, prepare_database, start_receiver


def test_logger_and_exact_bytes_are_stored_parsed(receiver):
    receiver.logger("%LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down", tag="swcore")  # arista form: host, tag, %FACILITY-SEVERITY-MNEMONIC
    receiver.send("<189>Jan 15 10:30:00: %SYS-5-CONFIG_I: Configured from console by admin\n")
    receiver.send("hello world")
    rows = receiver.wait_rows(3)
    by_raw = {r["raw_message"]: r for r in rows}

    from_logger = next(r for r in rows if "LINK-3-UPDOWN" in r["raw_message"])
    assert from_logger["device_ip"] == "127.0.0.1"
    assert from_logger["device_name"] == ""
    assert from_logger["subsystem"] == "LINK"
    assert from_logger["subsystem_normalized"] == "INTERFACE"
    assert from_logger["message_code"] == "UPDOWN"
    assert from_logger["severity_level"] == 4 and from_logger["severity_name"] == "WARNING"
    assert from_logger["category"] == "interface_down"
    assert from_logger["parsed_message"] == "Interface Gi1/0/1, changed state to down"
    assert from_logger["facility"] == 1  # logger's default user.notice
    assert from_logger["interface_info"] == "{}"

    cisco = by_raw["<189>Jan 15 10:30:00: %SYS-5-CONFIG_I: Configured from console by admin"]
    assert cisco["timestamp"].endswith("-01-15 10:30:00")
    assert cisco["hostname"] == ""
    assert (cisco["facility"], cisco["severity_level"], cisco["severity_name"]) == (23, 6, "INFO")
    assert cisco["category"] == "configuration_change"

    unparsed = by_raw["hello world"]
    assert unparsed["category"] == "unparsed_message"
    assert unparsed["parsed_message"] == "hello world"
    # The receive time, in local time, and created_at in UTC from SQLite.
    stored = datetime.datetime.strptime(unparsed["timestamp"], "%Y-%m-%d %H:%M:%S")
    assert abs((stored - datetime.datetime.now()).total_seconds()) < 120

    assert receiver.stop() == 0
    assert "Final syslog statistics: Received: 3, Processed: 3, Dropped: 0, Filtered: 0" in receiver.program.output
    assert "Syslog database connection closed" in receiver.program.output


def test_schema_seed_rows_and_configuration_lines(receiver):
    out = receiver.program.output
    assert "Configuration loaded from database: port=514, retention=90 days, batch=100" in out
    assert f"  - Listening on: 0.0.0.0:{receiver.port}" in out
    assert "  - Retention: 90 days" in out
    assert "ORV SYSLOG SERVER STARTING..." in out and "Orv Syslog Server v1.0" in out
    tables = {r["name"] for r in receiver.query("SELECT name FROM sqlite_master WHERE type='table'")}
    assert {"switches", "syslog_messages", "syslog_statistics", "syslog_config", "syslog_filters"} <= tables
    indexes = {r["name"] for r in receiver.query(
        "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='syslog_messages' AND sql IS NOT NULL")}
    assert len(indexes) == 13 and "idx_syslog_critical" in indexes
    seeds = {r["key"]: r["value"] for r in receiver.query("SELECT key, value FROM syslog_config")}
    assert seeds == {"retention_days": "90", "server_port": "514", "batch_size": "100",
                     "max_message_size": "8192", "allow_mode": "enabled_only"}


def test_bad_configuration_values_fall_back_with_warnings(program_data):
    prepare_database(program_data, """
        CREATE TABLE syslog_config (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at DATETIME);
        INSERT INTO syslog_config (key, value) VALUES ('server_port', 'abc'), ('retention_days', '0'),
                                                      ('batch_size', '250');
    """)
    r = start_receiver(program_data)
    try:
        out = r.program.output
        assert "WARN: Invalid port in config, using default: 514" in out
        assert "WARN: Invalid retention_days in config, using default: 90" in out
        assert "Configuration loaded from database: port=514, retention=90 days, batch=250" in out
        # The environment's port still applies, so the receiver answers on it.
        r.send("<14>Jan 15 10:30:00 host1 app: ok")
        r.wait_rows(1)
    finally:
        assert r.stop() == 0


def test_log_level_warning_hides_info_lines_but_not_the_written_ones(program_data):
    r = start_receiver(program_data, env_extra={"SYSLOG_LOG_LEVEL": "warning"}, wait=False)
    try:
        r.program.wait_for_line("Stability features enabled:")
        r.send("<14>Jan 15 10:30:00 host1 app: quiet")
        r.wait_rows(1)
        assert "INFO:" not in r.program.output
        assert "✓ Syslog server started successfully!" in r.program.output
    finally:
        assert r.stop(signal.SIGTERM) == 0


def test_dashboard_layout_created_first_is_accepted(program_data):
    prepare_database(program_data, dashboard_schema() +
                     "INSERT INTO switches (name, ip, username, password) VALUES ('core-sw', '127.0.0.1', 'u', 'p');"
                     "UPDATE system_settings SET setting_value = 'false' WHERE setting_key = 'syslog_protection_enabled';")
    r = start_receiver(program_data)
    try:
        r.send("<187>Jan 15 10:30:00 core-sw: %LINK-3-UPDOWN: Interface Gi1/0/2, changed state to down")
        row = r.wait_rows(1)[0]
        assert row["device_name"] == "core-sw"
        assert row["subsystem_normalized"] == "INTERFACE"  # the column the receiver adds
        stats = {x["stat_key"]: x["stat_value"] for x in r.query("SELECT stat_key, stat_value FROM syslog_statistics")}
        assert stats["total_messages"] == 1 and stats["total_devices"] == 1
    finally:
        assert r.stop() == 0


def test_port_in_use_ends_with_code_1(program_data):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as holder:
        holder.bind(("0.0.0.0", 0))
        port = holder.getsockname()[1]
        r = start_receiver(program_data, port=port, wait=False)
        assert r.program.wait(30) == 1
    out = r.program.output
    assert "Failed to start syslog server: Address already in use" in out
    assert "ERROR: Failed to start syslog server" in out


def test_data_folder_taken_by_a_file_ends_with_code_1(program_data):
    (program_data / "Velmora").write_text("not a folder")
    r = start_receiver(program_data, wait=False)
    assert r.program.wait(30) == 1
    assert "FATAL ERROR: Cannot create database directory!" in r.program.output
