"""Helpers for the scheduled-backup tests (fixtures are in this folder's conftest.py)."""
import sqlite3
import time

# Passes this many seconds apart make the minute-long rhythm testable.
FAST_INTERVAL = 1


def local_minute(offset_minutes=0):
    """(HH:MM, 'yyyy-MM-dd HH:MM:00') of this local minute plus an offset."""
    t = time.localtime(time.time() + offset_minutes * 60)
    return time.strftime("%H:%M", t), time.strftime("%Y-%m-%d %H:%M:00", t)


def open_db(data_folder):
    db = sqlite3.connect(str(data_folder / "switches.db"), timeout=10, isolation_level=None)
    db.execute("PRAGMA busy_timeout=10000")
    return db


def add_profile(data_folder, name, schedule_type, device_ids, schedule_time=None, next_run=None,
                last_run="", schedule_day=None):
    """A profile due now (its time is this minute) unless told otherwise; returns its id."""
    if schedule_time is None or next_run is None:
        schedule_time, next_run = local_minute()
    if schedule_type == "weekly" and schedule_day is None:
        schedule_day = time.strftime("%A")
    db = open_db(data_folder)
    try:
        cur = db.execute(
            "INSERT INTO backup_profiles (name, schedule_type, schedule_time, schedule_day, last_run, next_run, enabled)"
            " VALUES (?, ?, ?, ?, ?, ?, 1)", (name, schedule_type, schedule_time, schedule_day, last_run, next_run))
        profile_id = cur.lastrowid
        for device_id in device_ids:
            db.execute("INSERT INTO switch_profile_map (profile_id, switch_id) VALUES (?, ?)", (profile_id, device_id))
        return profile_id
    finally:
        db.close()


def profile_row(data_folder, profile_id):
    db = open_db(data_folder)
    try:
        return db.execute("SELECT last_run, next_run, enabled FROM backup_profiles WHERE id = ?",
                          (profile_id,)).fetchone()
    finally:
        db.close()


def wait_until(condition, timeout=60, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"{what} not reached within {timeout}s")


class Scheduler:
    def __init__(self, program, data_folder):
        self.program = program
        self.log_file = data_folder / "logs" / "scheduler_service.log"

    def log(self):
        return self.log_file.read_text(encoding="utf-8") if self.log_file.exists() else ""




def next_day(local_text):
    """The same wall-clock time one calendar day later ('yyyy-MM-dd HH:MM:SS')."""
    import datetime
    t = datetime.datetime.strptime(local_text, "%Y-%m-%d %H:%M:%S") + datetime.timedelta(days=1)
    return t.strftime("%Y-%m-%d %H:%M:%S")


def backup_sessions(data_folder):
    """{session_id: sorted device ids} of every backup session the dashboard ran."""
    db = open_db(data_folder)
    try:
        sessions = {}
        for session_id, device_id in db.execute("SELECT session_id, device_id FROM backup_progress"):
            sessions.setdefault(session_id, []).append(device_id)
        return {k: sorted(v) for k, v in sessions.items()}
    finally:
        db.close()


def backup_statuses(data_folder, device_ids):
    """{device id: [status of each backups row]} for the given devices."""
    db = open_db(data_folder)
    try:
        found = {d: [] for d in device_ids}
        for switch_id, status in db.execute("SELECT switch_id, status FROM backups ORDER BY id"):
            if switch_id in found:
                found[switch_id].append(status)
        return found
    finally:
        db.close()


def count_lines(program, text):
    return sum(text in line for line in list(program.lines))
