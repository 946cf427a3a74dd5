"""Helpers for the black-box tests of the device inventory and the device jobs: adding
devices (optionally pointing at a simulated device), reading switches.db, extra users.

    from inventory import add_device, device_body, db_rows, signed_in_as
"""
import sqlite3
import time

from harness import login


def device_body(sim=None, **overrides):
    """A complete body for POST /api/network-devices; `sim` fills address, port and
    credentials from a simulated device (tests/peers/ssh_device.py)."""
    body = {
        "name": "sw-test",
        "ip": "192.0.2.1",
        "username": "admin",
        "password": "pw",
        "enable_password": "",
        "port": 22,
        "protocol": "ssh",
        "device_type": "Cisco IOS",
        "device_model": "C2960",
        "backup_options": '{"running":true}',
        "syslog_enabled": 1,
    }
    if sim is not None:
        body.update(ip=getattr(sim, "host", "127.0.0.1"), port=sim.port, username=sim.username, password=sim.password,
                    enable_password=sim.enable_password or "",
                    protocol=getattr(sim, "protocol", "ssh"))
    body.update(overrides)
    return body


def add_device(session, dash, sim=None, **overrides):
    """Adds a device through the API and returns its id."""
    body = device_body(sim, **overrides)
    reply = session.post(dash.url + "/api/network-devices", json=body, timeout=30).json()
    assert reply["success"], reply
    rows = db_rows(dash, "SELECT id FROM switches WHERE name = ?", (body["name"],))
    assert rows, f"device {body['name']} not stored"
    return rows[0][0]


def db_rows(dash, sql, params=()):
    """Rows of switches.db, read beside the running dashboard."""
    con = sqlite3.connect(str(dash.data_folder / "switches.db"), timeout=30)
    try:
        return con.execute(sql, params).fetchall()
    finally:
        con.close()


def db_execute(dash, sql, params=()):
    con = sqlite3.connect(str(dash.data_folder / "switches.db"), timeout=30)
    try:
        con.execute(sql, params)
        con.commit()
    finally:
        con.close()


def signed_in_as(dash, admin_session, role, username=None):
    """A session of a new user with `role`, created by the administrator."""
    username = username or f"{role}_{int(time.monotonic() * 1000) % 100000}"
    password = "Passw0rd-" + role
    reply = admin_session.post(dash.url + "/api/users", json={
        "username": username, "password": password, "role": role, "is_active": True, "email": ""},
        timeout=30).json()
    assert reply["success"], reply
    return login(dash, username, password)


def wait_until(check, timeout=60, interval=0.2, message="condition"):
    """Polls `check` until it returns a truthy value, which is returned."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = check()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout}s waiting for {message}; last value: {last!r}")

