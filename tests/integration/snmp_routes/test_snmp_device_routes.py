"""Device data routes over a seeded snmp.db (and netmap.db for the inventory's neighbours):
the device list and record, interfaces with rates, the history series with their windows,
the interfaces overview's rankings, MAC table, inventory, and the per-device settings and
connection test against snmpd."""
import json

from inventory import db_execute, signed_in_as, wait_until
from snmp_data import api, monitored_device, netmap_exec, point_at_agent, snmp_exec, snmp_many, snmp_rows
from snmpd_agent import AUTH_PASSWORD, PRIV_PASSWORD, user_name

MASK = "********"


def interface(d, dev, if_index, descr, alias, speed, in_octets, out_octets, uplink=0):
    """An interface with two traffic samples 60 s apart (rates in bits per second = octets * 8 / 60)."""
    snmp_exec(d, "INSERT INTO snmp_interfaces (device_id, if_index, if_descr, if_alias, if_speed, if_type, "
                 "if_admin_status, if_oper_status, is_uplink) VALUES (?, ?, ?, ?, ?, 6, 1, 1, ?)",
              (dev, if_index, descr, alias, speed, uplink))
    snmp_many(d, "INSERT INTO snmp_interface_traffic (device_id, if_index, timestamp, in_octets, out_octets, "
                 "in_errors, out_errors, in_discards, out_discards) VALUES (?, ?, datetime('now', ?), ?, ?, 0, 0, 0, 0)",
              [(dev, if_index, "-60 seconds", 0, 0), (dev, if_index, "+0 seconds", in_octets, out_octets)])


def test_devices_interfaces_rankings_and_history(snmp_dash, admin_s):
    d = snmp_dash
    ids = {name: monitored_device(admin_s, d, name, ip)[1]
           for name, ip in [("charlie", "10.1.0.3"), ("alpha", "10.1.0.1"), ("delta", "10.1.0.4"),
                            ("bravo", "10.1.0.2")]}
    a, b, c = ids["alpha"], ids["bravo"], ids["charlie"]
    snmp_exec(d, "UPDATE snmp_devices SET snmp_community = 'topsecret', v3_auth_password = 'p1' WHERE id = ?", (a,))
    interface(d, a, 1, "Gi0/1", "", 1000, 7500, 0)              # 1000 bps on 1000: 100 %
    interface(d, a, 2, "Gi0/2", "uplink-core", 0, 5625, 0, 1)  # 750 bps, no speed
    interface(d, b, 1, "Gi0/1", "", 1000, 0, 22500)             # 3000 bps out: 300 %
    interface(d, c, 1, "", "", 10**9, 13125, 0)                 # 1750 bps, no names at all

    devices = api(admin_s, d, "GET", "/api/snmp/devices")["data"]
    assert [x["name"] for x in devices] == ["alpha", "bravo", "charlie", "delta"]
    assert devices[0]["snmp_community"] == MASK and devices[0]["v3_auth_password"] == MASK
    assert "topsecret" not in json.dumps(devices)
    one = api(admin_s, d, "GET", f"/api/snmp/devices/{a}")
    assert one["data"]["name"] == "alpha" and one["data"]["snmp_community"] == MASK
    assert api(admin_s, d, "GET", "/api/snmp/devices/abc") == {"success": False, "error": "Invalid device ID"}
    assert api(admin_s, d, "GET", "/api/snmp/devices/98765") == {"success": False, "error": "Device not found"}

    ifaces = api(admin_s, d, "GET", f"/api/snmp/devices/{a}/interfaces")["data"]
    assert [(i["if_index"], i["in_rate_bps"], i["is_uplink"]) for i in ifaces] == [(1, 1000.0, False),
                                                                                   (2, 750.0, True)]
    assert api(admin_s, d, "GET", "/api/snmp/devices/98765/interfaces") == {"success": True, "data": []}
    assert api(admin_s, d, "GET", "/api/snmp/devices/abc/interfaces") == {"success": False,
                                                                          "error": "invalid integer: abc"}

    overview = api(admin_s, d, "GET", "/api/snmp/all-interfaces")
    assert list(overview["data"]) == [str(a), str(b), str(c), str(ids["delta"])]
    assert overview["data"][str(ids["delta"])] == []
    assert [(e["name"], e["bandwidth"], e["maxUtilization"]) for e in overview["topBandwidth"]] == [
        ("bravo", 3000.0, 300.0), ("alpha", 1750.0, 100.0), ("charlie", 1750.0, 1.75e-04), ("delta", 0.0, 0.0)]
    assert [(e["deviceName"], e["interfaceName"], e["utilization"]) for e in overview["topUplinks"]] == [
        ("bravo", "Gi0/1", 100.0), ("charlie", "", 1.75e-04), ("alpha", "Gi0/1", 100.0),
        ("alpha", "uplink-core", 0.0)]
    assert list(overview["topUplinks"][0]) == ["deviceId", "deviceName", "interfaceName", "inRate", "outRate",
                                               "utilization", "speed"]

    # History windows: hours <= 0 is one hour, the widest is 8784 hours.
    samples = [("-30 minutes", 11), ("-2 hours", 22), ("-8000 hours", 33), ("-9000 hours", 44)]
    snmp_many(d, "INSERT INTO snmp_data (device_id, oid, timestamp, value_type, value_int) "
                 "VALUES (?, 'cpu_usage', datetime('now', ?), 'integer', ?)", [(a, w, v) for w, v in samples])
    snmp_many(d, "INSERT INTO snmp_data (device_id, oid, timestamp, value_type, value_int) "
                 "VALUES (?, ?, datetime('now', '-10 minutes'), 'integer', ?)", [(a, "mem_used", 300), (a, "mem_free", 100)])
    snmp_many(d, "INSERT INTO snmp_data (device_id, oid, timestamp, value_type, value_str) "
                 "VALUES (?, '1.3.6.1.2.1.1.3.0', datetime('now', ?), 'timeticks', ?)",
              [(a, "-20 minutes", "1 day, 2:00:00"), (a, "-10 minutes", "1 day, 2:10:00")])

    def cpu(query):
        return [p["value"] for p in api(admin_s, d, "GET", f"/api/snmp/devices/{a}/cpu-history{query}")["data"]]
    assert cpu("?hours=0") == [11] and cpu("") == [22, 11] and cpu("?hours=100000") == [33, 22, 11]
    assert api(admin_s, d, "GET", f"/api/snmp/devices/{a}/cpu-history?hours=x") == {
        "success": False, "error": "invalid integer: x"}
    assert api(admin_s, d, "GET", "/api/snmp/devices/98765/cpu-history")["data"] == []
    mem = api(admin_s, d, "GET", f"/api/snmp/devices/{a}/memory-history")["data"]
    assert [(p["used"], p["free"], p["percent"]) for p in mem] == [(300, 100, 75)]

    traffic = api(admin_s, d, "GET", f"/api/snmp/devices/{a}/traffic-history")["data"]
    assert [(t["if_index"], t["in_octets"]) for t in traffic] == [(1, 0), (1, 7500), (2, 0), (2, 5625)]
    assert {t["if_index"] for t in api(admin_s, d, "GET",
                                       f"/api/snmp/devices/{a}/traffic-history?uplinks_only=true")["data"]} == {2}
    assert {t["if_index"] for t in api(admin_s, d, "GET",
                                       f"/api/snmp/devices/{a}/traffic-history?if_index=1&uplinks_only=true")["data"]} == {1}

    up = api(admin_s, d, "GET", f"/api/snmp/devices/{a}/uptime-history")["data"]
    assert [(p["uptime"], p["online"]) for p in up] == [("1 day, 2:00:00", True), ("1 day, 2:10:00", True)]
    snmp_exec(d, "UPDATE snmp_devices SET status = 'Offline' WHERE id = ?", (a,))
    up = api(admin_s, d, "GET", f"/api/snmp/devices/{a}/uptime-history")["data"]
    assert up[-1]["online"] is False and up[-1]["uptime"] == "1 day, 2:10:00" and len(up) == 3
    assert api(admin_s, d, "GET", "/api/snmp/devices/98765/uptime-history") == {"success": False,
                                                                                 "error": "Device not found"}


def test_mac_table_inventory_and_neighbours(snmp_dash, admin_s):
    d = snmp_dash
    sw_ap, ap = monitored_device(admin_s, d, "floor-2", "10.2.0.1", device_type="Cisco IOS")
    sw_core, core = monitored_device(admin_s, d, "core", "10.2.0.2", device_type="Aruba AOS-CX")
    snmp_exec(d, "UPDATE snmp_devices SET sys_descr = 'Meraki MR46 Cloud Managed AP' WHERE id = ?", (ap,))
    snmp_exec(d, "INSERT INTO snmp_inventory (device_id, manufacturer, model, serial_number) "
                 "VALUES (?, 'Aruba', '6300M', 'SG9ZKN0ABC')", (core,))
    snmp_many(d, "INSERT INTO snmp_mac_table (device_id, mac_address, if_index, if_name, bridge_port, vlan) "
                 "VALUES (?, ?, ?, ?, ?, 10)", [(core, "AA:BB:CC:00:00:02", 2, "1/1/2", 2),
                                                (core, "AA:BB:CC:00:00:01", 2, "1/1/2", 2),
                                                (core, "00:11:22:33:44:55", 1, "1/1/1", 1)])
    snmp_exec(d, "INSERT INTO snmp_devices (switch_id, ip, name) VALUES (0, '10.2.0.9', 'orphan')")

    macs = api(admin_s, d, "GET", f"/api/snmp/devices/{core}/mac-table")["data"]
    assert [m["mac_address"] for m in macs] == ["00:11:22:33:44:55", "AA:BB:CC:00:00:01", "AA:BB:CC:00:00:02"]
    assert macs[0]["discovered_device_id"] is None
    assert api(admin_s, d, "GET", f"/api/snmp/devices/{ap}/inventory") == {"success": True, "data": None}
    inv = api(admin_s, d, "GET", f"/api/snmp/devices/{core}/inventory")["data"]
    assert (inv["model"], inv["serial_number"], inv["device_name"]) == ("6300M", "SG9ZKN0ABC", "core")

    # The network map mirrors the inventory; one link between the two devices.
    def map_ids():
        import sqlite3
        con = sqlite3.connect(str(d.data_folder / "netmap.db"), timeout=30)
        try:
            return dict(con.execute("SELECT switch_id, id FROM map_devices WHERE switch_id IN (?, ?)",
                                    (sw_ap, sw_core)).fetchall())
        finally:
            con.close()
    m = wait_until(lambda: len(map_ids()) == 2 and map_ids(), timeout=20, message="map devices")
    netmap_exec(d, "INSERT INTO device_connections (source_device_id, target_device_id, source_interface, "
                   "target_interface, connection_type, discovered_via) VALUES (?, ?, '1/1/5', '', 'lldp', 'lldp')",
                (m[sw_core], m[sw_ap]))

    items = {i["device_name"]: i for i in api(admin_s, d, "GET", "/api/snmp/inventory")["data"]}
    assert items["floor-2"]["device_type"] == "wireless_ap" and items["floor-2"]["connected_to"] == ["core (1/1/5)"]
    assert items["core"]["device_type"] == "Aruba AOS-CX" and items["core"]["connected_to"] == ["floor-2"]
    assert items["core"]["serial_number"] == "SG9ZKN0ABC"
    assert items["orphan"]["device_type"] == "" and items["orphan"]["connected_to"] == []


def test_device_settings_and_test(snmp_dash, admin_s, agent):
    d = snmp_dash
    _, dev = monitored_device(admin_s, d, "sw-snmp", "10.3.0.1")
    point_at_agent(d, dev, agent)
    operator = signed_in_as(d, admin_s, "operator")
    viewer = signed_in_as(d, admin_s, "viewer")

    ok = api(viewer, d, "POST", f"/api/snmp/devices/{dev}/test")
    assert ok["success"] and ok["message"].startswith("Connected: ") and isinstance(ok["response_time_ms"], float)
    assert api(viewer, d, "POST", "/api/snmp/devices/98765/test") == {"success": False, "error": "Device not found"}

    body = {"version": "v2c", "port": agent.port, "poll_interval": 120, "enabled": True, "community": MASK}
    assert api(viewer, d, "POST", f"/api/snmp/devices/{dev}/settings", json=body) == {
        "success": False, "error": "You have read-only access"}
    assert api(operator, d, "POST", f"/api/snmp/devices/{dev}/settings", json=body) == {
        "success": True, "message": "Settings updated"}
    assert api(viewer, d, "POST", f"/api/snmp/devices/{dev}/test")["success"]  # the mask kept the community
    assert snmp_rows(d, "SELECT poll_interval FROM snmp_devices WHERE id = ?", (dev,)) == [(120,)]
    missing = dict(body)
    del missing["enabled"]
    assert api(operator, d, "POST", f"/api/snmp/devices/{dev}/settings", json=missing) == {
        "success": False, "error": "key not found: enabled"}
    assert api(operator, d, "POST", "/api/snmp/devices/98765/settings", json=body) == {
        "success": False, "error": "Device not found"}

    # A v3 device is tested with its own v3 credentials.
    v3 = {"version": "v3", "port": agent.port, "poll_interval": 120, "enabled": True,
          "v3_user": user_name("SHA", "AES"), "v3_auth_protocol": "SHA", "v3_auth_password": AUTH_PASSWORD,
          "v3_priv_protocol": "AES", "v3_priv_password": PRIV_PASSWORD, "v3_security_level": "authPriv"}
    assert api(operator, d, "POST", f"/api/snmp/devices/{dev}/settings", json=v3)["success"]
    stored = snmp_rows(d, "SELECT v3_auth_password FROM snmp_devices WHERE id = ?", (dev,))[0][0]
    assert stored.startswith("ENC:")
    shown = api(viewer, d, "GET", f"/api/snmp/devices/{dev}")["data"]
    assert shown["v3_auth_password"] == MASK and shown["v3_priv_password"] == MASK
    tested = api(viewer, d, "POST", f"/api/snmp/devices/{dev}/test")
    assert tested["success"] and tested["message"].startswith("Connected (v3): "), tested
    assert AUTH_PASSWORD not in d.program.output
