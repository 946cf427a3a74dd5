"""The inventory routes keep the SNMP store (snmp.db) in step: devices are mirrored by their
inventory id, the device list shows the store's status and last poll, a rename keeps the
SNMP row, and a delete removes only that device's SNMP data."""
import sqlite3

from harness import login, start_dashboard
from inventory import add_device, db_execute, device_body


def snmp_rows(dash, sql, params=()):
    con = sqlite3.connect(str(dash.data_folder / "snmp.db"), timeout=30)
    try:
        return con.execute(sql, params).fetchall()
    finally:
        con.close()


def snmp_execute(dash, sql, params=()):
    con = sqlite3.connect(str(dash.data_folder / "snmp.db"), timeout=30)
    try:
        con.execute(sql, params)
        con.commit()
    finally:
        con.close()


def add_snmp_data(dash, snmp_id, ip):
    """One row in every table that hangs off a device, and a trap from its address."""
    for sql in ["INSERT INTO snmp_data (device_id, oid, value_type, value_int) VALUES (?, 'cpu_usage', 'integer', 5)",
                "INSERT INTO snmp_interfaces (device_id, if_index, if_descr) VALUES (?, 1, 'Gi1/0/1')",
                "INSERT INTO snmp_interface_traffic (device_id, if_index, in_octets) VALUES (?, 1, 10)",
                "INSERT INTO snmp_mac_table (device_id, mac_address) VALUES (?, 'AA:BB:CC:00:00:01')",
                "INSERT INTO snmp_inventory (device_id, model) VALUES (?, 'm')",
                "INSERT INTO snmp_device_capabilities (device_id) VALUES (?)",
                "INSERT INTO snmp_discovery_log (device_id, metric_type, oid_tried) VALUES (?, 'cpu', '1.3')",
                "INSERT INTO snmp_alerts (device_id, name, condition) VALUES (?, 'CPU High', 'threshold')"]:
        snmp_execute(dash, sql, (snmp_id,))
    alert = snmp_rows(dash, "SELECT id FROM snmp_alerts WHERE device_id = ?", (snmp_id,))[0][0]
    snmp_execute(dash, "INSERT INTO snmp_alert_history (alert_id, device_id, message) VALUES (?, ?, 'm')",
                 (alert, snmp_id))
    snmp_execute(dash, "CREATE TABLE IF NOT EXISTS snmp_trap_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "source_ip TEXT NOT NULL, received_at DATETIME DEFAULT CURRENT_TIMESTAMP, trap_type TEXT, "
                       "trap_oid TEXT, sys_uptime INTEGER, if_index INTEGER, if_descr TEXT, varbinds_json TEXT, "
                       "device_id INTEGER)")
    snmp_execute(dash, "INSERT INTO snmp_trap_history (source_ip, device_id) VALUES (?, ?)", (ip, snmp_id))


DEPENDENT_TABLES = ["snmp_data", "snmp_interfaces", "snmp_interface_traffic", "snmp_mac_table", "snmp_inventory",
                    "snmp_device_capabilities", "snmp_discovery_log", "snmp_alerts", "snmp_alert_history",
                    "snmp_trap_history"]


def counts(dash, snmp_id):
    return {t: snmp_rows(dash, f"SELECT COUNT(*) FROM {t} WHERE device_id = ?", (snmp_id,))[0][0]
            for t in DEPENDENT_TABLES}


def test_add_list_rename_and_delete_reach_the_store(dashboard, admin):
    d = dashboard
    a = add_device(admin, d, name="edge-a", ip="10.7.0.1")
    b = add_device(admin, d, name="edge-b", ip="10.7.0.2")
    rows = snmp_rows(d, "SELECT id, switch_id, ip, name, snmp_enabled, snmp_version, snmp_port, poll_interval, status "
                        "FROM snmp_devices ORDER BY switch_id")
    assert [r[1:] for r in rows] == [(a, "10.7.0.1", "edge-a", 1, "v2c", 161, 60, "unknown"),
                                     (b, "10.7.0.2", "edge-b", 1, "v2c", 161, 60, "unknown")]
    snmp_a, snmp_b = rows[0][0], rows[1][0]

    # The list shows what the store knows: a's poll result, b without one.
    snmp_execute(d, "UPDATE snmp_devices SET status = 'Online', last_poll = '2026-01-02 03:04:05', "
                    "snmp_community = 'kept' WHERE id = ?", (snmp_a,))
    listing = admin.get(d.url + "/api/network-devices").json()
    by_name = {x["name"]: x for x in listing["data"]}
    assert (by_name["edge-a"]["status"], by_name["edge-a"]["last_seen"]) == ("online", "2026-01-02 03:04:05")
    assert (by_name["edge-b"]["status"], by_name["edge-b"]["last_seen"]) == ("unknown", "")
    assert listing["statistics"] == {"total": 2, "online": 1, "offline": 1}
    # A later row with the same address does not speak for the device: the oldest one does.
    snmp_execute(d, "INSERT INTO snmp_devices (switch_id, ip, name, status, last_poll) "
                    "VALUES (0, '10.7.0.1', 'stray', 'offline', '2026-02-02 00:00:00')")
    listing = admin.get(d.url + "/api/network-devices").json()
    assert [(x["status"], x["last_seen"]) for x in listing["data"] if x["name"] == "edge-a"] == [
        ("online", "2026-01-02 03:04:05")]
    snmp_execute(d, "DELETE FROM snmp_devices WHERE name = 'stray'")

    # A rename and a new address keep the SNMP row and its settings.
    assert admin.put(f"{d.url}/api/network-devices/{a}", json=device_body(name="edge-a2", ip="10.7.0.9"),
                     timeout=30).json()["success"]
    assert snmp_rows(d, "SELECT id, ip, name, snmp_community, status FROM snmp_devices WHERE switch_id = ?", (a,)) == [
        (snmp_a, "10.7.0.9", "edge-a2", "kept", "Online")]

    add_snmp_data(d, snmp_a, "10.7.0.9")
    add_snmp_data(d, snmp_b, "10.7.0.2")
    assert admin.delete(f"{d.url}/api/network-devices/{a}", timeout=30).json()["success"]
    d.program.wait_for_line("[Delete Device] ✅ Device deleted from SNMP database with all related data")
    assert snmp_rows(d, "SELECT switch_id FROM snmp_devices") == [(b,)]
    assert set(counts(d, snmp_a).values()) == {0}
    assert set(counts(d, snmp_b).values()) == {1}


def test_two_devices_on_one_address_stay_apart(program_data):
    d = start_dashboard(program_data)
    try:
        s = login(d)
        first = add_device(s, d, name="vrf-red", ip="10.8.0.1")
        # The routes refuse a second device on one address; an import or an older database may hold one.
        db_execute(d, "INSERT INTO switches (name, ip, username, password, port, protocol, device_type) "
                      "VALUES ('vrf-blue', '10.8.0.1', 'u', '', 22, 'ssh', 'cisco_ios')")
    finally:
        d.stop()
    d = start_dashboard(program_data)  # the start-up synchronises the store from switches
    try:
        s = login(d)
        rows = snmp_rows(d, "SELECT id, switch_id, name FROM snmp_devices WHERE ip = '10.8.0.1' ORDER BY id")
        assert [r[2] for r in rows] == ["vrf-red", "vrf-blue"]
        (red_id, _, _), (blue_id, blue_switch, _) = rows
        add_snmp_data(d, red_id, "10.8.0.1")
        add_snmp_data(d, blue_id, "10.8.0.1")

        assert s.delete(f"{d.url}/api/network-devices/{first}", timeout=30).json()["success"]
        assert snmp_rows(d, "SELECT id FROM snmp_devices") == [(blue_id,)]
        assert set(counts(d, red_id).values()) == {0}
        # The other device on that address keeps everything, its traps from the address included.
        assert set(counts(d, blue_id).values()) == {1}
    finally:
        d.stop()


def test_without_a_store_the_sync_is_reported_failed(program_data):
    # A folder where snmp.db belongs: the store cannot open and stays absent.
    (program_data / "Velmora" / "snmp.db").mkdir(parents=True)
    d = start_dashboard(program_data)
    try:
        s = login(d)
        reply = s.post(d.url + "/api/network-devices", json=device_body(name="lone", ip="10.9.0.1"), timeout=30).json()
        assert reply == {"success": True, "message": "Device added successfully (WARNING: SNMP sync failed)",
                         "snmp_sync": "failed", "snmp_error": "globalSnmpDb is nil - SNMP not initialized!"}
        debug = (d.data_folder / "last_add_device_debug.txt").read_text()
        assert "  globalSnmpDb is nil: true\n" in debug
        listing = s.get(d.url + "/api/network-devices").json()
        assert listing["data"][0]["status"] == "unknown" and listing["statistics"]["online"] == 0
        dev = listing["data"][0]["id"]
        assert s.delete(f"{d.url}/api/network-devices/{dev}", timeout=30).json()["success"]
        d.program.wait_for_line("[SNMP] ⚠️  SNMP database not initialized, cannot delete device")
    finally:
        d.stop()


def test_a_sync_the_store_refuses_is_not_reported_as_success(dashboard, admin):
    d = dashboard
    snmp_execute(d, "DROP TABLE snmp_devices")  # the store is open, its write fails
    reply = admin.post(d.url + "/api/network-devices", json=device_body(name="x", ip="10.9.1.1"), timeout=30).json()
    assert reply["success"] and reply["snmp_sync"] == "failed"
    assert reply["message"] == "Device added successfully (WARNING: SNMP sync failed)"
    assert "SNMP database refused the device" in reply["snmp_error"]
    d.program.wait_for_line("[SNMP DB] Error syncing device: no such table: snmp_devices")
