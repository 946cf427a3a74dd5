"""Scheduled backups end to end: the backup-scheduler program and the dashboard's own
scheduler thread against a real dashboard, switches.db and simulated SSH devices."""
import signal
import sqlite3

import pytest

from harness import free_port, login, start_dashboard
from inventory import add_device
from scheduler_helpers import (add_profile, backup_sessions, backup_statuses, count_lines, local_minute, next_day,
                               profile_row, wait_until)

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
    # A check in flight holds the run claimed (next_run moved on) until its failure releases it.
    wait_until(lambda: profile_row(data_folder, profile_id)[:2] == ("", due), 15,
               "the failed run's claim to be released")
    log = scheduler.log()
    assert log.count("Failed to trigger backup for profile 'Nightly'") >= 2
    assert "[INFO] 💓 Heartbeat - Check #1 (Service running normally)" in log
    # A stop request ends it as an interrupt does.
    p.signal(signal.SIGTERM)
    assert p.wait(10) == 1


def wait_backed_up(data_folder, device_ids, timeout=180):
    return wait_until(lambda: all(backup_statuses(data_folder, device_ids).values()) and
                      backup_statuses(data_folder, device_ids), timeout, "the backups of the profile's devices")


def add_devices(dash, admin, sims):
    return [add_device(admin, dash, sim, name=f"sched-{sim.hostname}", ip=sim.host) for sim in sims]


def test_program_fires_each_due_profile_once(program_data, start_scheduler, loopback_devices):
    dash = start_dashboard(program_data)
    try:
        # The dashboard's own thread has looked once and sleeps a minute: this run is the program's.
        dash.program.wait_for_line("[Scheduler] Found 0 enabled profile(s)", timeout=60)
        admin = login(dash)
        ids = add_devices(dash, admin, loopback_devices(3))
        at, due = local_minute()
        nightly = add_profile(dash.data_folder, "Nightly", "daily", ids[:2], at, due)
        once = add_profile(dash.data_folder, "Bob's once", "once", ids[2:], at, due)

        scheduler = start_scheduler(dashboard_url=dash.url)
        p = scheduler.program
        p.wait_for_line(f"Updated profile {nightly}: last_run=", timeout=60)
        p.wait_for_line(f"Updated profile {once}: last_run=", timeout=60)
        statuses = wait_backed_up(dash.data_folder, ids)
        assert all(s == ["SUCCESS"] for s in statuses.values()), statuses

        # One session per profile, carrying that profile's devices; later passes fire nothing.
        checks = count_lines(p, "🔍 Check #")
        wait_until(lambda: count_lines(p, "🔍 Check #") >= checks + 3, 60, "three more passes")
        assert sorted(backup_sessions(dash.data_folder).values()) == sorted([ids[:2], ids[2:]])

        last_run, next_run, enabled = profile_row(dash.data_folder, nightly)
        assert last_run[:10] == due[:10] and last_run >= due and next_run == next_day(due)
        last_run, next_run, enabled = profile_row(dash.data_folder, once)
        assert last_run >= due and next_run == "Completed" and enabled == 1

        log = scheduler.log()
        for line in [f"[INFO] Schedule matched: next_run={due}, now=",
                     "[INFO] ⏰ Profile 'Nightly' is due for backup!",
                     "[INFO] Profile 'Nightly' has 2 device(s) assigned",
                     "[INFO] Triggering backup for profile 'Nightly' with 2 devices",
                     '[DEBUG] Payload: {"device_ids":[%d,%d],"config_type":"running",'
                     '"triggered_by":"scheduler:profile:Nightly"}' % tuple(ids[:2]),
                     f"[DEBUG] Target URL: {dash.url}/api/backup/start-orv",
                     "[INFO] ✓ Backup queued successfully for profile 'Nightly'",
                     f"[INFO] Updated profile {nightly}: last_run={last_run[:10]}",
                     "[INFO] ✓ Backup queued successfully for profile 'Bob's once'",
                     f"[INFO] Updated profile {once}: last_run="]:
            assert line in log, line
        assert "[Scheduler] Executing backup for profile" not in dash.program.output
    finally:
        dash.stop()


def test_thread_and_program_together_start_one_backup(program_data, start_scheduler, loopback_devices):
    dash = start_dashboard(program_data, env_extra={"VELMORA_SCHEDULER_INTERVAL_SECONDS": 1})
    try:
        admin = login(dash)
        ids = add_devices(dash, admin, loopback_devices(2))
        at, due = local_minute()
        profile = add_profile(dash.data_folder, "Race", "daily", ids, at, due)
        scheduler = start_scheduler(dashboard_url=dash.url)
        p = scheduler.program
        wait_backed_up(dash.data_folder, ids)
        cycles = count_lines(dash.program, "[Scheduler] Checking schedules at")
        checks = count_lines(p, "🔍 Check #")
        wait_until(lambda: count_lines(dash.program, "[Scheduler] Checking schedules at") >= cycles + 3
                   and count_lines(p, "🔍 Check #") >= checks + 3, 60, "three more passes of both")
        assert list(backup_sessions(dash.data_folder).values()) == [ids]
        by_program = "✓ Backup queued successfully for profile 'Race'" in scheduler.log()
        by_thread = "[Scheduler] ✓ Backup started successfully for profile: Race" in dash.program.output
        assert by_program != by_thread, (by_program, by_thread)
        assert profile_row(dash.data_folder, profile)[1] == next_day(due)
    finally:
        dash.stop()


def test_dashboard_thread_alone_runs_a_one_time_profile(program_data, loopback_devices):
    dash = start_dashboard(program_data, env_extra={"VELMORA_SCHEDULER_INTERVAL_SECONDS": 1})
    try:
        admin = login(dash)
        ids = add_devices(dash, admin, loopback_devices(1))
        at, due = local_minute()
        profile = add_profile(dash.data_folder, "Once", "once", ids, at, due)
        dash.program.wait_for_line("[Scheduler] ✓ One-time profile 'Once' completed and disabled", timeout=60)
        assert "Unauthorized" not in dash.program.output
        wait_backed_up(dash.data_folder, ids)
        assert list(backup_sessions(dash.data_folder).values()) == [ids]
        last_run, next_run, enabled = profile_row(dash.data_folder, profile)
        assert last_run >= due and next_run == "Completed" and enabled == 0
    finally:
        dash.stop()


def test_a_stop_during_the_trigger_leaves_the_run_due(program_data, start_scheduler):
    """A one-time profile claimed ("Completed") for a request the dashboard has not answered
    yet: a service stop then must not lose the run."""
    import socket
    data_folder = program_data / "Velmora"
    make_database(data_folder, PROFILE_TABLES)
    at, due = local_minute()
    profile_id = add_profile(data_folder, "Once", "once", [1], schedule_time=at, next_run=due)
    silent = socket.socket()  # takes connections (backlog) and never answers
    silent.bind(("127.0.0.1", 0))
    silent.listen(8)
    try:
        scheduler = start_scheduler(dashboard_url=f"http://127.0.0.1:{silent.getsockname()[1]}")
        p = scheduler.program
        wait_until(lambda: profile_row(data_folder, profile_id)[1] == "Completed", 90, "the run to be claimed")
        p.signal(signal.SIGTERM)
        assert p.wait(10) == 1
    finally:
        silent.close()
    assert profile_row(data_folder, profile_id)[:2] == ("", due)
    assert "[WARN] Stopped while triggering profile 'Once' - next_run put back to " + due in scheduler.log()
