"""The network map routes through the running dashboard: the map document, positions, the
automatic layout and the saved-layout mark, roles and the role topology, manual links and
devices, pending links, device details and zoom, the debug lists and the SNMP readiness."""
import sqlite3

import requests

from inventory import add_device, signed_in_as


def netmap_sql(dash, sql, params=()):
    con = sqlite3.connect(str(dash.data_folder / "netmap.db"), timeout=30)
    try:
        rows = con.execute(sql, params).fetchall()
        con.commit()
        return rows
    finally:
        con.close()


def snmp_sql(dash, sql, params=()):
    con = sqlite3.connect(str(dash.data_folder / "snmp.db"), timeout=30)
    try:
        rows = con.execute(sql, params).fetchall()
        con.commit()
        return rows
    finally:
        con.close()


def map_id(dash, name):
    return netmap_sql(dash, "SELECT id FROM map_devices WHERE name = ?", (name,))[0][0]


def position(dash, device):
    return netmap_sql(dash, "SELECT pos_x, pos_y FROM map_devices WHERE id = ?", (device,))[0]


def post(session, dash, path, body=None, data=None):
    r = session.post(dash.url + path, json=body, data=data, timeout=60)
    return r.status_code, r.json()


def test_map_reads_positions_layout_and_roles(dashboard, admin):
    d = dashboard
    empty = admin.get(d.url + "/api/netmap/topology", timeout=30).json()
    assert empty["data"] == {"nodes": [], "edges": []} and empty["success"] is True
    d.program.wait_for_line("[API] /api/netmap/topology: Returning 0 nodes, 0 edges")

    for name, ip in (("r-b", "10.5.0.2"), ("r-a", "10.5.0.1"), ("sw-core", "10.5.0.3"), ("sw-backup", "10.5.0.4"),
                     ("srv", "10.5.0.9")):
        add_device(admin, d, name=name, ip=ip)
    for name, kind in (("r-a", "router"), ("r-b", "router"), ("sw-core", "switch"), ("sw-backup", "switch"),
                       ("srv", "server")):
        netmap_sql(d, "UPDATE map_devices SET device_type = ? WHERE name = ?", (kind, name))
    ra, rb, core, backup, srv = (map_id(d, n) for n in ("r-a", "r-b", "sw-core", "sw-backup", "srv"))

    # A browser's encodings get the document gzipped (never Brotli, slow for large maps).
    r = admin.get(d.url + "/api/netmap/topology", headers={"Accept-Encoding": "gzip, deflate, br"}, timeout=30)
    assert r.headers.get("Content-Encoding") == "gzip" and r.headers["Content-Type"].startswith("application/json")
    plain = admin.get(d.url + "/api/netmap/topology", headers={"Accept-Encoding": "identity"}, timeout=30)
    assert "Content-Encoding" not in plain.headers and plain.json() == r.json()
    doc = r.json()
    assert len(doc["data"]["nodes"]) == 5 and doc["stats"]["total_devices"] == 5
    assert admin.get(d.url + "/api/netmap/devices", timeout=30).json()["count"] == 5
    assert list(admin.get(d.url + "/api/netmap/stats", timeout=30).json()["data"])[:3] == [
        "total_devices", "online", "offline"]

    # Positions: both numbers required, integers accepted, a body that is not JSON refused.
    assert post(admin, d, "/api/netmap/device/position", {"device_id": ra, "x": 10}) == (
        200, {"success": False, "error": "key not found: y"})
    assert position(d, ra) == (0.0, 0.0)
    assert post(admin, d, "/api/netmap/device/position", {"device_id": ra, "x": 12, "y": 34.5}) == (
        200, {"success": True})
    assert position(d, ra) == (12.0, 34.5)
    code, bad = post(admin, d, "/api/netmap/device/position", data="{x")
    assert bad["success"] is False and "{x" not in bad["error"]

    # The automatic layout: rows by type, spread evenly; the saved mark is not touched.
    assert post(admin, d, "/api/netmap/save-layout") == (200, {"success": True, "message": "Layout saved successfully"})
    assert post(admin, d, "/api/netmap/auto-layout") == (200, {"success": True, "message": "Auto-layout applied"})
    assert position(d, ra) == (280.0, 119.0) and position(d, rb) == (560.0, 119.0)
    assert position(d, backup) == (280.0, 287.0) and position(d, core) == (560.0, 287.0)
    assert position(d, srv) == (420.0, 539.0)
    assert admin.get(d.url + "/api/netmap/layout-status", timeout=30).json() == {"success": True, "layout_saved": True}

    # Roles: stored by one route, used by the build of another, which clears the saved mark.
    assert post(admin, d, "/api/netmap/topology-config", {"internet_device_id": ra, "core_switch_id": core,
                                                          "backup_core_id": -4, "secondary_internet_device_id": 0}) \
        == (200, {"success": True})
    config = admin.get(d.url + "/api/netmap/topology-config", timeout=30).json()["data"]
    assert (config["internet_device_id"], config["core_switch_id"], config["backup_core_id"]) == (ra, core, 0)
    assert post(admin, d, "/api/netmap/build-topology", {"internet_device_id": ra, "core_switch_id": core,
                                                         "backup_core_id": backup,
                                                         "secondary_internet_device_id": rb}) == (200, {"success": True})
    links = netmap_sql(d, "SELECT source_device_id, target_device_id, source_interface, target_interface, "
                          "connection_type FROM device_connections WHERE discovered_via = 'topology' ORDER BY id")
    cloud = netmap_sql(d, "SELECT id FROM map_devices WHERE switch_id = -1")[0][0]
    cloud2 = netmap_sql(d, "SELECT id FROM map_devices WHERE switch_id = -2")[0][0]
    assert links == [(cloud, ra, "WAN", "Primary", "wan"), (cloud2, rb, "WAN", "Backup", "wan"),
                     (rb, core, "LAN", "Uplink", "ethernet"), (rb, backup, "LAN2", "Uplink", "ethernet"),
                     (ra, core, "LAN", "Uplink", "ethernet"), (ra, backup, "LAN2", "Uplink", "ethernet"),
                     (core, backup, "Stack", "Stack", "stack")]
    assert position(d, cloud) == (280.0, 35.0) and position(d, cloud2) == (560.0, 35.0)
    assert position(d, ra) == (280.0, 119.0) and position(d, rb) == (560.0, 119.0)
    assert position(d, core) == (280.0, 203.0) and position(d, backup) == (560.0, 203.0)
    assert position(d, srv) == (420.0, 287.0)
    assert admin.get(d.url + "/api/netmap/layout-status", timeout=30).json()["layout_saved"] is False
    assert post(admin, d, "/api/netmap/build-topology", data="nope")[0] == 500

    # Details of the cloud node: links listed, no interfaces; unknown and non-numeric ids.
    details = admin.get(f"{d.url}/api/netmap/device/{cloud}", timeout=30).json()["data"]
    assert details["connection_count"] == 1 and details["interfaces"] == [] and details["interface_count"] == 0
    d.program.wait_for_line("[NETMAP DEBUG] Skipping interface lookup: switchId=-1")
    assert admin.get(d.url + "/api/netmap/device/99999", timeout=30).json() == {
        "success": False, "error": "Device not found"}
    assert admin.get(d.url + "/api/netmap/device/abc", timeout=30).json() == {
        "success": False, "error": "Invalid device ID", "details": "invalid integer: abc"}
    zoom = admin.get(f"{d.url}/api/netmap/device/{ra}/zoom", timeout=30).json()
    assert zoom["device"]["name"] == "r-a" and len(zoom["connected_devices"]) == 3
    assert admin.get(d.url + "/api/netmap/device/99999/zoom", timeout=30).json()["error"] == "Device not found"
    assert admin.get(d.url + "/api/netmap/debug/connections", timeout=30).json()["count"] == 7
    assert admin.get(d.url + "/api/netmap/debug/neighbors", timeout=30).json() == {
        "success": True, "data": [], "count": 0}
    assert post(admin, d, "/api/netmap/debug/build-connections") == (
        200, {"success": True, "message": "Build complete", "connections": 7})
    assert post(admin, d, "/api/netmap/build-connections") == (200, {"success": True})
    assert post(admin, d, "/api/netmap/sync") == (200, {"success": True, "message": "Sync complete"})
    d.program.wait_for_line("[API] /api/netmap/sync: Sync complete")


def test_manual_links_devices_and_pending(dashboard, admin):
    d = dashboard
    add_device(admin, d, name="a", ip="10.6.0.1")
    add_device(admin, d, name="b", ip="10.6.0.2")
    a, b = map_id(d, "a"), map_id(d, "b")
    mc = "/api/netmap/manual-connection"
    assert post(admin, d, mc, data="not json") == (400, {"success": False, "error": "Invalid device IDs"})
    assert post(admin, d, mc, {"source_device_id": a, "dest_device_id": b}) == (
        400, {"success": False, "error": "Invalid interface indices"})
    code, added = post(admin, d, mc, {"source_device_id": a, "source_interface_index": 3, "dest_device_id": b,
                                     "dest_interface_index": 7, "is_manual": False})
    assert code == 200 and added == {"success": True, "message": "Connection added successfully", "connection": {
        "source_device_id": a, "source_interface": "Interface 3", "dest_device_id": b,
        "dest_interface": "Interface 7", "connection_type": "ethernet", "is_manual": False}}
    # Names come from the SNMP interfaces of the device monitored at the map device's address.
    snmp_id = snmp_sql(d, "SELECT id FROM snmp_devices WHERE ip = '10.6.0.2'")[0][0]
    snmp_sql(d, "INSERT INTO snmp_interfaces (device_id, if_index, if_descr) VALUES (?, 4, 'Gi1/0/4')", (snmp_id,))
    named = post(admin, d, mc, {"source_device_id": b, "source_interface_index": 4, "dest_device_id": a,
                                "dest_interface_index": 9})[1]["connection"]
    assert (named["source_interface"], named["dest_interface"]) == ("Gi1/0/4", "Interface 9")
    netmap_sql(d, "DELETE FROM device_connections WHERE source_device_id = ?", (b,))
    assert post(admin, d, mc, {"source_device_id": a, "source_interface_index": 1, "dest_device_id": a,
                               "dest_interface_index": 2})[1]["success"] is True
    assert netmap_sql(d, "SELECT source_interface, target_interface, discovered_via FROM device_connections") == [
        ("Interface 3", "Interface 7", "user")]

    amd = "/api/netmap/add-manual-device"
    assert post(admin, d, amd, {"connect_to_device_id": a}) == (200, {"success": False,
                                                                      "error": "Device name is required"})
    assert post(admin, d, amd, {"name": "ap-1"}) == (200, {"success": False, "error": "Target device is required"})
    netmap_sql(d, "INSERT INTO discovered_devices (ip, hostname) VALUES ('10.6.0.50', 'ap-1')")
    code, made = post(admin, d, amd, {"name": "ap-1", "ip": "10.6.0.50", "mac": "aa:bb", "device_type": "wireless_ap",
                                      "connect_to_device_id": a, "connect_to_interface": "Gi0/5"})
    assert made["success"] is True and made["device_id"] > 0 and list(made) == ["success", "device_id"]
    assert netmap_sql(d, "SELECT COUNT(*) FROM discovered_devices")[0][0] == 0
    assert netmap_sql(d, "SELECT target_device_id, target_interface, discovered_via FROM device_connections "
                         "WHERE source_device_id = ?", (made["device_id"],)) == [(a, "Gi0/5", "manual")]
    alone = post(admin, d, amd, {"name": "loose", "connect_to_device_id": -1})[1]
    assert alone["success"] is True  # a negative target passes and links nothing
    assert post(admin, d, amd, data="{")[1]["success"] is False

    netmap_sql(d, "INSERT INTO pending_connections (source_device_id, target_device_name, source_interface, "
                  "target_interface, status) VALUES (?, 'b', 'Gi0/1', 'Gi0/2', 'pending')", (a,))
    pending = admin.get(d.url + "/api/netmap/pending-connections", timeout=30).json()
    assert pending["count"] == 1
    pid = pending["data"][0]["id"]
    assert post(admin, d, "/api/netmap/confirm-connection", {"pending_id": str(pid)}) == (
        200, {"success": False, "error": "Invalid pending connection ID"})
    assert post(admin, d, "/api/netmap/confirm-connection", {"pending_id": pid}) == (
        200, {"success": True, "message": "Connection confirmed"})
    assert admin.get(d.url + "/api/netmap/pending-connections", timeout=30).json()["count"] == 0
    assert post(admin, d, "/api/netmap/confirm-connection", {"pending_id": 999}) == (
        200, {"success": False, "error": "Failed to confirm connection"})
    assert post(admin, d, "/api/netmap/reject-connection", {"pending_id": 999}) == (
        200, {"success": True, "message": "Connection rejected"})


def test_guards_and_snmp_readiness(dashboard, admin):
    d = dashboard
    add_device(admin, d, name="x", ip="10.7.0.1")
    add_device(admin, d, name="y", ip="10.7.0.2")
    add_device(admin, d, name="z", ip="10.7.0.3")
    snmp_sql(d, "UPDATE snmp_devices SET snmp_enabled = 1, status = 'online' WHERE name = 'x'")
    snmp_sql(d, "UPDATE snmp_devices SET snmp_enabled = 1, last_poll = '2026-01-01 00:00:00' WHERE name = 'y'")
    snmp_sql(d, "UPDATE snmp_devices SET snmp_enabled = 1, last_poll = NULL, status = 'unknown' WHERE name = 'z'")
    status = admin.get(d.url + "/api/netmap/snmp-status", timeout=30).json()
    assert status == {"success": True, "ready": False, "total_devices": 3, "polled_devices": 2, "polled_recently": 2,
                      "never_polled": 1, "percent_ready": 66,
                      "devices_needing_poll": [{"name": "z", "ip": "10.7.0.3", "last_poll": "Never",
                                                "status": "never"}]}

    anonymous = requests.Session()
    for path in ("/api/netmap/manual-connection", "/api/netmap/build-connections", "/api/netmap/build-topology"):
        r = anonymous.post(d.url + path, json={}, timeout=30)
        assert (r.status_code, r.json()) == (401, {"success": False, "error": "Unauthorized"}), path
    r = anonymous.get(d.url + "/api/netmap/topology", timeout=30)
    assert (r.status_code, r.json()) == (200, {"success": False, "error": "Unauthorized"})

    viewer = signed_in_as(d, admin, "viewer")
    assert viewer.get(d.url + "/api/netmap/topology", timeout=30).json()["success"] is True
    x = map_id(d, "x")
    for path, body in (("/api/netmap/device/position", {"device_id": x, "x": 1, "y": 2}),
                       ("/api/netmap/auto-layout", {}), ("/api/netmap/save-layout", {}), ("/api/netmap/sync", {}),
                       ("/api/netmap/topology-config", {}), ("/api/netmap/add-manual-device", {"name": "n"})):
        assert post(viewer, d, path, body) == (200, {"success": False, "error": "You have read-only access"}), path
    assert post(viewer, d, "/api/netmap/build-topology", {}) == (
        403, {"success": False, "error": "You have read-only access"})
    assert position(d, x) == (0.0, 0.0)
    operator = signed_in_as(d, admin, "operator")
    assert post(operator, d, "/api/netmap/device/position", {"device_id": x, "x": 5, "y": 6}) == (
        200, {"success": True})
