"""Helpers for the black-box tests of backups, restores and batch runs: starting jobs
through the HTTP API, waiting for them, and a stand-in interpreter that changes what a
bridge script prints.

    from jobs_api import start_backup, wait_backup, fake_interpreter
"""
import contextlib
import itertools
import os
import stat
import time

import pytest

from conftest_devices import device_settings
from inventory import db_rows, wait_until
from ssh_device import SimulatedDevice, write_settings


def start_backup(session, dash, device_ids, options=None, headers=None):
    body = {"device_ids": device_ids}
    if options is not None:
        body["options"] = options
    return session.post(dash.url + "/api/backup/start-orv", json=body, headers=headers or {}, timeout=30).json()


def backup_status(session, dash, session_id):
    return session.get(f"{dash.url}/api/backup/status/{session_id}", timeout=30).json()


def wait_backup(session, dash, session_id, timeout=180):
    """Polls the status route until every device of the session is done; returns the status."""
    def done():
        status = backup_status(session, dash, session_id)
        return status if status.get("total") and not status["is_running"] else None
    status = wait_until(done, timeout=timeout, interval=0.3, message=f"backup {session_id} to finish")
    # A failed device's progress row says "failed" a moment before its history row and the
    # engine's closing "failed" log row are written; wait for those too (a device that could
    # not even start has no log row, hence no failure here).
    closing = "SELECT COUNT(*) FROM backup_log WHERE session_id = ? AND stage = 'failed'"
    deadline = time.monotonic() + 15
    while db_rows(dash, closing, (session_id,))[0][0] < status.get("failed", 0) and time.monotonic() < deadline:
        time.sleep(0.1)
    return status


def run_backup(session, dash, device_ids, options=None, timeout=180):
    """Starts a backup and waits for it. Starts wait for the next second: two starts for
    the same devices within one second share their session id."""
    next_second()
    started = start_backup(session, dash, device_ids, options)
    assert started["success"], started
    return started["backup_id"], wait_backup(session, dash, started["backup_id"], timeout)


def next_second():
    """Waits for the clock's next whole second (backup file names carry the second)."""
    now = time.time()
    time.sleep(1.0 - (now - int(now)) + 0.01)


@contextlib.contextmanager
def fake_interpreter(dash, body):
    """Puts a shell script in the data folder's python_embedded, where the dashboard looks
    for its interpreter when the program's own folder has none. `body` is shell code; "$1"
    is the bridge script's path and `exec /usr/bin/python3 "$@"` runs the real one."""
    folder = dash.data_folder / "python_embedded"
    folder.mkdir(exist_ok=True)
    path = folder / "python3"
    path.write_text("#!/bin/sh\n" + body + "\n")
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    try:
        yield path
    finally:
        os.unlink(path)


@pytest.fixture
def sim_fleet(tmp_path):
    """`sim_fleet(n, **settings)`: n simulated devices, each on its own loopback address
    (127.0.0.2, 127.0.0.3, ...), since the inventory keeps one device per address. Named
    SIM-01, SIM-02, ... unless a hostname is given; all stopped at the end."""
    started = []
    numbers = itertools.count(2)

    def make(count=1, protocol="ssh", **settings):
        made = []
        for _ in range(count):
            n = next(numbers)
            path = tmp_path / f"fleet-{n}.json"
            values = dict(settings)
            values.setdefault("hostname", f"SIM-{n - 1:02d}")
            write_settings(path, **device_settings(**values))
            device = SimulatedDevice(path, host=f"127.0.0.{n}", protocol=protocol).start()
            started.append(device)
            made.append(device)
        return made

    yield make
    for device in started:
        device.stop()


@pytest.fixture
def mail_sink(dashboard):
    """A plain SMTP server on loopback that keeps every mail, with the dashboard's mail
    settings pointing at it (notifications and backup notices on)."""
    import email
    import email.policy
    import json

    from aiosmtpd.controller import Controller
    from harness import free_port

    class Keep:
        def __init__(self):
            self.messages = []

        async def handle_DATA(self, server, session, envelope):
            self.messages.append(email.message_from_bytes(envelope.content, policy=email.policy.default))
            return "250 OK"

    keep = Keep()
    port = free_port()
    controller = Controller(keep, hostname="127.0.0.1", port=port)
    controller.start()
    (dashboard.data_folder / "email_config.json").write_text(json.dumps({
        "smtp_server": "127.0.0.1", "smtp_port": port, "security": "None", "use_tls": False,
        "from_address": "velmora@example.net", "to_addresses": ["ops@example.net"],
        "notifications_enabled": True, "backup_notify": True}))
    yield keep
    controller.stop()


def latest_backup(dash, device_id):
    """(id, running file, startup file) of the device's newest backup."""
    from inventory import db_rows
    return db_rows(dash, "SELECT id, running_config_file, startup_config_file FROM backups WHERE switch_id = ? "
                         "ORDER BY id DESC LIMIT 1", (device_id,))[0]


def start_restore(session, dash, **body):
    return session.post(dash.url + "/api/restore/execute", json=body, timeout=60).json()


def wait_restore(session, dash, session_id, timeout=180):
    """Polls the restore's progress until it is completed or failed; returns it."""
    def done():
        reply = session.get(f"{dash.url}/api/restore/progress/{session_id}", timeout=30).json()
        return reply if reply.get("status") in ("completed", "failed") else None
    return wait_until(done, timeout=timeout, interval=0.3, message=f"restore {session_id} to finish")


def run_batch(session, dash, device_id, commands, timeout=180):
    """Starts a batch run and waits for it; returns (start reply, final status)."""
    started = session.post(dash.url + "/api/batch-execute", json={"device_id": device_id, "commands": commands},
                           timeout=30).json()
    assert started["success"], started

    def done():
        reply = session.get(f"{dash.url}/api/batch-status/{started['session_id']}/{device_id}", timeout=60).json()
        return reply if reply.get("status") in ("completed", "failed") else None
    return started, wait_until(done, timeout=timeout, interval=0.3, message="the batch run to finish")
