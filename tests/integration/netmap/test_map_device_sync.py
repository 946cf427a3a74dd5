"""The network map (netmap.db) at start-up and through the inventory routes: a fresh file,
a restart that keeps the one topology row, devices mirrored from switches.db with the SNMP
store's facts from snmp.db, and a deleted device removed from the map with everything that
hangs off it."""
import sqlite3

from harness import login, start_dashboard
from inventory import add_device, db_execute, db_rows, device_body


def _run(dash, file, sql, params=()):
    con = sqlite3.connect(str(dash.data_folder / file), timeout=30)
    try:
        rows = con.execute(sql, params).fetchall()
        con.commit()
        return rows
    finally:
        con.close()


def map_rows(dash, sql, params=()):
    return _run(dash, "netmap.db", sql, params)


map_execute = map_rows


def snmp_execute(dash, sql, params=()):
    _run(dash, "snmp.db", sql, params)


def test_start_restart_sync_and_removal(program_data):
    d = start_dashboard(program_data)
    try:
        for line in ["[NetMap] Initializing Network Map module...",
                     "[NetMap DB] Database file exists: false",
                     "[NetMap DB] Synced 0 devices from switches.db",
                     "[NetMap] ✓ Network Map module initialized successfully",
                     "[NetMap] ✓ Devices synced from switches.db"]:
            d.program.wait_for_line(line)
        assert map_rows(d, "SELECT id, layout_saved FROM topology_config") == [(1, 0)]

        s = login(d)
        a = add_device(s, d, name="core-a", ip="10.6.0.1")
        b = add_device(s, d, name="edge-b", ip="10.6.0.2", device_type="juniper_junos")
        stored_type = db_rows(d, "SELECT device_type FROM switches WHERE id = ?", (a,))[0][0]
        rows = map_rows(d, "SELECT switch_id, ip, name, device_type, status, vendor FROM map_devices ORDER BY switch_id")
        # Just added: the SNMP store knows the devices but has not polled them.
        assert rows == [(a, "10.6.0.1", "core-a", stored_type, "unknown", "unknown"),
                        (b, "10.6.0.2", "edge-b", "juniper_junos", "unknown", "unknown")]
        map_a = map_rows(d, "SELECT id FROM map_devices WHERE switch_id = ?", (a,))[0][0]

        # A change carries the new name and the SNMP store's facts; position and id stay.
        map_execute(d, "UPDATE map_devices SET pos_x = 120.5, pos_y = 40 WHERE id = ?", (map_a,))
        snmp_execute(d, "UPDATE snmp_devices SET status = 'online', vendor = 'Cisco', sys_descr = 'Cisco IOS XE' "
                        "WHERE switch_id = ?", (a,))
        assert s.put(f"{d.url}/api/network-devices/{a}", json=device_body(name="core-a2", ip="10.6.0.1"),
                     timeout=30).json()["success"]
        assert map_rows(d, "SELECT id, name, status, snmp_status, vendor, sys_descr, pos_x, pos_y FROM map_devices "
                           "WHERE switch_id = ?", (a,)) == [
            (map_a, "core-a2", "online", "online", "Cisco", "Cisco IOS XE", 120.5, 40.0)]

        # Rows that hang off core-a, and a link between the two that goes with it.
        map_b = map_rows(d, "SELECT id FROM map_devices WHERE switch_id = ?", (b,))[0][0]
        map_execute(d, "INSERT INTO device_connections (source_device_id, target_device_id) VALUES (?, ?)",
                    (map_b, map_a))
        map_execute(d, "INSERT INTO lldp_neighbors (device_id, local_interface) VALUES (?, 'Gi1')", (map_a,))
        map_execute(d, "INSERT INTO device_ips (device_id, ip_address) VALUES (?, '10.99.0.1')", (map_a,))
        map_execute(d, "INSERT INTO pending_connections (source_device_id, target_device_name) VALUES (?, 'x')",
                    (map_a,))
        # A device that reached switches.db without the routes (an import) waits for the next start.
        db_execute(d, "INSERT INTO switches (name, ip, username, password, port, protocol, device_type) "
                      "VALUES ('imported', '10.6.0.3', 'u', '', 22, 'ssh', 'hp_procurve')")
    finally:
        d.stop()

    d = start_dashboard(program_data)
    try:
        d.program.wait_for_line("[NetMap DB] Database file exists: true")
        d.program.wait_for_line("[NetMap DB] Synced 3 devices from switches.db")
        assert map_rows(d, "SELECT COUNT(*) FROM topology_config") == [(1,)]
        assert map_rows(d, "SELECT name, device_type FROM map_devices WHERE ip = '10.6.0.3'") == [
            ("imported", "hp_procurve")]
        # The start-up sync takes the SNMP facts by address and keeps the position.
        assert map_rows(d, "SELECT id, status, vendor, pos_x FROM map_devices WHERE switch_id = ?", (a,)) == [
            (map_a, "online", "Cisco", 120.5)]

        s = login(d)
        assert s.delete(f"{d.url}/api/network-devices/{a}", timeout=30).json()["success"]
        d.program.wait_for_line("[Delete Device] ✅ Device deleted from Network Topology by switch_id")
        d.program.wait_for_line("ℹ️  No additional topology entry found by IP (already cleaned)")
        d.program.wait_for_line("[NetMap DB] ✨ Device completely removed from network topology")
        assert map_rows(d, "SELECT switch_id FROM map_devices ORDER BY switch_id") == [(b,), (b + 1,)]
        for table, column in [("device_connections", "target_device_id"), ("lldp_neighbors", "device_id"),
                              ("device_ips", "device_id"), ("pending_connections", "source_device_id")]:
            assert map_rows(d, f"SELECT COUNT(*) FROM {table} WHERE {column} = ?", (map_a,)) == [(0,)], table
    finally:
        d.stop()


def test_without_a_map_the_dashboard_runs_on(program_data):
    # A folder where netmap.db belongs: the map cannot open and stays absent.
    (program_data / "Velmora" / "netmap.db").mkdir(parents=True)
    d = start_dashboard(program_data)
    try:
        d.program.wait_for_line("[NetMap] ⚠ Network Map module initialization returned false")
        s = login(d)
        dev = add_device(s, d, name="lone", ip="10.6.1.1")
        assert s.put(f"{d.url}/api/network-devices/{dev}", json=device_body(name="lone2", ip="10.6.1.1"),
                     timeout=30).json()["success"]
        assert s.delete(f"{d.url}/api/network-devices/{dev}", timeout=30).json()["success"]
        d.program.wait_for_line("[NetMap] ⚠️  NetMap database not initialized, cannot remove device by IP")
        assert "[NetMap] ⚠️  NetMap database not initialized, cannot remove device\n" in d.program.output + "\n"
        assert db_rows(d, "SELECT COUNT(*) FROM switches") == [(0,)]
    finally:
        d.stop()
