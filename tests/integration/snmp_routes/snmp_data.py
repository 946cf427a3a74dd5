"""Helpers of the SNMP route tests: reading and seeding snmp.db and netmap.db beside a
running dashboard, and adding monitored devices through the inventory routes."""
import sqlite3

from inventory import add_device

TRAP_TABLES = [
    """CREATE TABLE IF NOT EXISTS snmp_trap_history (id INTEGER PRIMARY KEY AUTOINCREMENT,
       source_ip TEXT NOT NULL, received_at DATETIME DEFAULT CURRENT_TIMESTAMP, trap_type TEXT, trap_oid TEXT,
       sys_uptime INTEGER, if_index INTEGER, if_descr TEXT, varbinds_json TEXT, device_id INTEGER)""",
    """CREATE TABLE IF NOT EXISTS snmp_trap_filters (id INTEGER PRIMARY KEY AUTOINCREMENT,
       filter_string TEXT NOT NULL UNIQUE, description TEXT, match_type TEXT DEFAULT 'contains',
       case_sensitive INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, hit_count INTEGER DEFAULT 0,
       created_at DATETIME DEFAULT CURRENT_TIMESTAMP)""",
]


def _db(dash, name):
    return sqlite3.connect(str(dash.data_folder / name), timeout=30)


def snmp_rows(dash, sql, params=()):
    con = _db(dash, "snmp.db")
    try:
        return con.execute(sql, params).fetchall()
    finally:
        con.close()


def snmp_exec(dash, sql, params=()):
    con = _db(dash, "snmp.db")
    try:
        cur = con.execute(sql, params)
        con.commit()
        return cur.lastrowid
    finally:
        con.close()


def snmp_many(dash, sql, rows):
    con = _db(dash, "snmp.db")
    try:
        con.executemany(sql, rows)
        con.commit()
    finally:
        con.close()


def netmap_exec(dash, sql, params=()):
    con = _db(dash, "netmap.db")
    try:
        cur = con.execute(sql, params)
        con.commit()
        return cur.lastrowid
    finally:
        con.close()


def create_trap_tables(dash):
    for sql in TRAP_TABLES:
        snmp_exec(dash, sql)


def monitored_device(session, dash, name, ip, **overrides):
    """Adds an inventory device and returns (inventory id, SNMP store id)."""
    switch_id = add_device(session, dash, name=name, ip=ip, **overrides)
    rows = snmp_rows(dash, "SELECT id FROM snmp_devices WHERE switch_id = ?", (switch_id,))
    assert rows, f"{name} not mirrored into snmp.db"
    return switch_id, rows[0][0]


def point_at_agent(dash, snmp_id, agent, community=None, version="v2c"):
    """Makes a monitored device speak to the test agent (plain community, as older rows are)."""
    snmp_exec(dash, "UPDATE snmp_devices SET ip = '127.0.0.1', snmp_port = ?, snmp_community = ?, snmp_version = ? "
                    "WHERE id = ?", (agent.port, community if community is not None else agent.community, version,
                                     snmp_id))


def api(session, dash, method, path, **kwargs):
    """The JSON answer of one request (status 200 expected)."""
    r = session.request(method, dash.url + path, timeout=60, **kwargs)
    assert r.status_code == 200, (r.status_code, r.text[:500])
    return r.json()
