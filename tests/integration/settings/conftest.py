"""Fixtures of the settings tests: signed-in users of each role on one dashboard, a plain
aiosmtpd sink (the mail tests' peer), and switches.db opened beside the dashboard."""
import importlib.util
import pathlib
import sqlite3

import pytest

from harness import login

HERE = pathlib.Path(__file__).resolve().parent


def _load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_mail = _load("_velmora_mail_conftest_for_settings", HERE.parent / "mail" / "conftest.py")


@pytest.fixture
def smtp_sink():
    """aiosmtpd on loopback without TLS or AUTH, recording what it receives."""
    peer = _mail.SmtpPeer("plain", None)
    yield peer
    peer.stop()


@pytest.fixture
def users(dashboard, admin):
    """{"admin", "operator", "viewer"}: a signed-in session of each role."""
    sessions = {"admin": admin}
    for role in ("operator", "viewer"):
        reply = admin.post(dashboard.url + "/api/users", json={
            "username": role + "1", "password": role + "-pass-1", "role": role, "is_active": True}).json()
        assert reply["success"], reply
        sessions[role] = login(dashboard, role + "1", role + "-pass-1")
    return sessions


@pytest.fixture
def db(dashboard):
    """Runs SQL on the dashboard's switches.db: db(sql, params) -> list of dict rows."""
    path = dashboard.data_folder / "switches.db"

    def run(sql, params=()):
        with sqlite3.connect(path, timeout=10) as conn:
            conn.row_factory = sqlite3.Row
            return [dict(r) for r in conn.execute(sql, params)]
    return run
