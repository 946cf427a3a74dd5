"""The dashboard's start-up against a temporary data folder: databases, restart, signals,
and a pending system restore made the way the system-backup route makes archives."""
import signal
import socket
import sqlite3
import subprocess
import time

import requests

from harness import BIN, Program, base_env, start_dashboard


def test_first_start_creates_databases_and_serves_http(program_data):
    d = start_dashboard(program_data)
    try:
        out = d.program.output
        for line in ("ORV WEB DASHBOARD STARTING...", "Database created successfully!",
                     "✅ ALL DATABASE TABLES VERIFIED!", "Users database created successfully!",
                     f"Listening on: http://0.0.0.0:{d.port}", "Starting HTTP server..."):
            assert line in out
        assert requests.get(d.url + "/", timeout=5, allow_redirects=False).status_code in (200, 303, 404)
        db = sqlite3.connect(d.data_folder / "switches.db")
        assert db.execute("PRAGMA journal_mode").fetchone()[0] == "wal"
        tables = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'")}
        assert {"switches", "backups", "restores", "syslog_messages", "syslog_statistics", "system_settings",
                "device_groups", "topology_settings"} <= tables
        users = sqlite3.connect(d.data_folder / "users.db")
        assert {r[0] for r in users.execute("SELECT name FROM sqlite_master")} >= {"users", "sessions"}
        db.execute("INSERT INTO switches (name, ip, username, password) VALUES ('sw1', '10.1.1.1', 'u', 'p')")
        db.commit()
        db.close()
    finally:
        d.program.signal(signal.SIGINT)
        code = d.program.wait()
    assert code == 1
    assert "SIGINT" in d.program.output

    again = start_dashboard(program_data)
    try:
        db = sqlite3.connect(again.data_folder / "switches.db")
        assert db.execute("SELECT name FROM switches").fetchall() == [("sw1",)]
        assert "✓ Database file exists" in again.program.output
    finally:
        again.stop()


def test_pending_restore_is_applied_before_the_databases_open(program_data, tmp_path):
    first = start_dashboard(program_data)
    first.stop()
    data = program_data / "Velmora"
    # An archive holding a switches.db with one device and a settings file.
    staging = tmp_path / "staging"
    staging.mkdir()
    restored = sqlite3.connect(staging / "switches.db")
    restored.execute("CREATE TABLE switches (id INTEGER PRIMARY KEY, name TEXT NOT NULL, ip TEXT NOT NULL, "
                     "username TEXT NOT NULL, password TEXT NOT NULL)")
    restored.execute("INSERT INTO switches VALUES (4, 'restored-sw', '10.9.9.9', 'u', 'p')")
    restored.commit()
    restored.close()
    (staging / "email_config.json").write_text("{}")
    system = data / "Backups" / "system"
    system.mkdir(parents=True)
    subprocess.run(["bsdtar", "-a", "-c", "-f", str(system / "sys.zip"), "-C", str(staging),
                    "switches.db", "email_config.json"], check=True)
    (data / ".pending_restore").write_text("sys.zip\n")

    d = start_dashboard(program_data)
    try:
        out = d.program.output
        assert "⚠️  PENDING SYSTEM RESTORE DETECTED" in out
        assert "  Restored 2 files" in out
        assert (data / "switches.db.pre-restore").exists()
        assert not (data / ".pending_restore").exists()
        db = sqlite3.connect(data / "switches.db")
        # The old layout was repaired on the way up, keeping the device and its id.
        assert db.execute("SELECT id, name, syslog_enabled FROM switches").fetchall() == [(4, "restored-sw", 1)]
    finally:
        d.stop()


def test_server_log_goes_to_the_data_folder_when_the_program_folder_is_not_writable(program_data, tmp_path):
    import shutil
    from harness import BIN
    bin_dir = tmp_path / "installed"
    bin_dir.mkdir()
    shutil.copy2(BIN / "dashboard", bin_dir / "dashboard")
    (bin_dir / "static").symlink_to(BIN / "static")
    # A file where the logs folder would be: the folder cannot be made (even for root).
    (bin_dir / "logs").write_text("not a folder")
    d = start_dashboard(program_data, bin_dir=bin_dir)
    try:
        out = d.program.output
        assert f"[LOG] Cannot write the log beside the program ({bin_dir / 'logs'}: " in out
        logs = list((d.data_folder / "logs").glob("webserver_*.log"))
        assert len(logs) == 1 and f"[LOG] Server logging initialized: {logs[0]}" in out
        assert "STARTUP: " in logs[0].read_text()
    finally:
        d.stop()


def test_background_tasks_start_in_order_and_stop_with_the_server(program_data):
    """The background threads are announced in their order; when the server cannot listen it
    stops, and every thread (each asleep for 5 s up to hours) is stopped and joined at once."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
        taken.bind(("0.0.0.0", 0))
        taken.listen()
        port = taken.getsockname()[1]
        program = Program([str(BIN / "dashboard")], base_env(program_data, VELMORA_HTTP_PORT=port))
        try:
            program.wait_for_line(f"ERROR: Cannot listen on 0.0.0.0:{port}", timeout=60)
            stopping = time.monotonic()
            code = program.wait(timeout=20)
        finally:
            program.stop()
    assert code == 1
    assert time.monotonic() - stopping < 10
    lines = program.output.splitlines()
    expected = [
        "[Stats Refresh] Starting background statistics refresh thread...",
        "[Stats Refresh] ✓ Background thread started (refreshes every 5 minutes)",
        "[Stats Validator] Starting background statistics validator thread...",
        "[Stats Validator] ✓ Background thread started (validates every 5 minutes)",
        "[Retention] ✓ Syslog retention policy initialized (default: 90 days)",
        "[Retention] Starting syslog retention cleanup thread...",
        "[Retention] ✓ Cleanup thread started (runs daily at 2 AM)",
        "[SyslogAggregator] Starting syslog stats aggregation thread...",
        "[SyslogAggregator] ✓ Aggregation thread started (runs every 60 seconds)",
        "[Scheduler] Starting backup scheduler thread...",
        "[Scheduler] ✓ Backup scheduler started (checks every minute)",
        "[Vendor Enrichment] Starting background thread...",
        "[Vendor Enrichment] ✓ Background enrichment started (runs every hour)",
    ]
    positions = [lines.index(line) for line in expected]
    assert positions == sorted(positions)
    assert "[Vendor Enrichment] Background thread stopped" in lines
