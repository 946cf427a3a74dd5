"""Scheduled backups end to end: the backup-scheduler program and the dashboard's own
scheduler thread against a real dashboard, switches.db and simulated SSH devices."""
import signal
import sqlite3

import pytest
import requests

from scheduler_helpers import add_profile, local_minute, open_db, profile_row, wait_until
from harness import free_port, login, start_dashboard

PROFILE_TABLES = """
CREATE TABLE backup_profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
  description TEXT, schedule_type TEXT NOT NULL, schedule_time TEXT NOT NULL, schedule_day TEXT,
  last_run TEXT, next_run TEXT, enabled INTEGER DEFAULT 1, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE switch_profile_map (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id INTEGER NOT NULL,
  switch_id INTEGER NOT NULL, UNIQUE(profile_id, switch_id));
"""


def make_database(data_folder, schema):
    data_folder.mkdir(parents=True, exist_ok=True)
    db = sqlite3.connect(str(data_folder / "switches.db"))
    db.executescript(schema)
    db.close()


@pytest.mark.parametrize("schema, reason", [
    (None, "❌ Database not found at: switches.db"),
    ("CREATE TABLE switches (id INTEGER PRIMARY KEY);",
     "❌ Database initialization failed: no such table: backup_profiles"),
])
def test_without_a_usable_database_the_program_stops_with_code_0(program_data, start_scheduler, schema, reason):
    data_folder = program_data / "Velmora"
    if schema:
        make_database(data_folder, schema)
    scheduler = start_scheduler()
    assert scheduler.program.wait(30) == 0
    out = scheduler.program.output
    for line in [reason, "❌ Failed to initialize database - SERVICE CANNOT START",
                 f"   1. Database file exists: {data_folder / 'switches.db'}",
                 "SERVICE STOPPED - Fix database issues and restart"]:
        assert line in out, out
    assert "SERVICE RUNNING" not in out
    if schema is None:
        assert not (data_folder / "switches.db").exists(), "the program must never create the database"
    # The banner reaches the console only; everything from the service header on is logged.
    log = scheduler.log()
    assert "ORV BACKUP SCHEDULER SERVICE" in out and "ORV BACKUP SCHEDULER SERVICE" not in log
    assert "] [INFO] Velmora Scheduler v1.0.0\n" in log and reason in log


def test_with_the_dashboard_down_it_logs_each_failure_and_keeps_running(program_data, start_scheduler):
    data_folder = program_data / "Velmora"
    make_database(data_folder, PROFILE_TABLES)
    at, due = local_minute()
    profile_id = add_profile(data_folder, "Nightly", "daily", [1, 2], schedule_time=at, next_run=due)
    port = free_port()
    scheduler = start_scheduler(dashboard_url=f"http://127.0.0.1:{port}")
    p = scheduler.program
    p.wait_for_line("⚠️  Web Dashboard not responding (will retry when needed)")
    p.wait_for_line(f"   Make sure OrvWebDashboard service is running on port {port}")
    p.wait_for_line("✗ Network/OS error: ")
    p.wait_for_line("Failed to trigger backup for profile 'Nightly'")
    # Still passing, and still trying the same run while it is inside its window.
    p.wait_for_line("🔍 Check #3 - Scanning for scheduled backups...")
    assert p.proc.poll() is None
    assert profile_row(data_folder, profile_id)[:2] == ("", due)
    log = scheduler.log()
    assert log.count("Failed to trigger backup for profile 'Nightly'") >= 2
    assert "[INFO] 💓 Heartbeat - Check #1 (Service running normally)" in log
    # A stop request ends it as an interrupt does.
    p.signal(signal.SIGTERM)
    assert p.wait(10) == 1
