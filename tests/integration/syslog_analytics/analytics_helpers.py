"""Helpers for the syslog analytics black-box tests: the real dashboard and syslog receiver
on one temporary data folder, datagrams over loopback, and fixture rows written straight into
switches.db (the insert triggers run for them exactly as for the receiver's inserts)."""
import datetime
import importlib.util
import pathlib
import sqlite3
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent / "syslog_receiver"))

from harness import login, start_dashboard  # noqa: E402
from syslog_helpers import start_receiver, wait_until  # noqa: E402

COLUMNS = ("timestamp", "device_ip", "device_name", "hostname", "severity_level", "severity_name", "facility",
           "subsystem", "message_code", "category", "raw_message", "parsed_message")


def stamp(delta=datetime.timedelta(0), now=None):
    return ((now or datetime.datetime.now()) - delta).strftime("%Y-%m-%d %H:%M:%S")


class Stack:
    def __init__(self, program_data, env_extra=None, receiver=True):
        self.dashboard = start_dashboard(program_data, env_extra=env_extra)
        self.receiver = None
        try:
            if receiver:
                # Loopback senders are not in the inventory; let the receiver store them.
                with sqlite3.connect(self.dashboard.data_folder / "switches.db", timeout=30) as db:
                    db.execute("UPDATE system_settings SET setting_value = 'false' "
                               "WHERE setting_key = 'syslog_protection_enabled'")
                self.receiver = start_receiver(program_data, env_extra=env_extra)
            self.session = login(self.dashboard)
        except Exception:
            self.close()
            raise
        self.url = self.dashboard.url
        self.db_path = self.dashboard.data_folder / "switches.db"

    def get(self, path, **params):
        r = self.session.get(self.url + path, params=params, timeout=30)
        return r

    def json(self, path, **params):
        r = self.get(path, **params)
        assert r.status_code == 200, r.text
        assert r.headers["Content-Type"].startswith("application/json")
        return r.json()

    def sql(self, statement, params=()):
        with sqlite3.connect(self.db_path, timeout=30) as db:
            db.row_factory = sqlite3.Row
            rows = [dict(r) for r in db.execute(statement, params)]
        return rows

    def insert(self, **values):
        row = {"timestamp": stamp(), "device_ip": "10.9.9.9", "device_name": None, "hostname": None,
               "severity_level": 6, "severity_name": "INFO", "facility": 23, "subsystem": None,
               "message_code": None, "category": None, "raw_message": "raw", "parsed_message": "parsed"}
        row.update(values)
        with sqlite3.connect(self.db_path, timeout=30) as db:
            db.execute(f"INSERT INTO syslog_messages ({', '.join(COLUMNS)}) VALUES ({', '.join('?' * len(COLUMNS))})",
                       [row[c] for c in COLUMNS])

    def stat(self, key):
        rows = self.sql("SELECT stat_value FROM syslog_statistics WHERE stat_key = ?", (key,))
        return rows[0]["stat_value"] if rows else None

    def wait_messages(self, count, timeout=20):
        assert wait_until(lambda: self.sql("SELECT COUNT(*) AS n FROM syslog_messages")[0]["n"] >= count, timeout), \
            self.receiver.program.output[-3000:] if self.receiver else ""

    def close(self):
        if self.receiver:
            self.receiver.program.stop()
        self.dashboard.stop()
