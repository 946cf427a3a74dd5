"""Alert and trap routes over a seeded snmp.db: active alerts and their acknowledgement,
history pages, the rules document, the trap history and the trap filters with their test."""
from inventory import signed_in_as
from snmp_data import api, create_trap_tables, monitored_device, snmp_exec, snmp_many, snmp_rows

READ_ONLY = {"success": False, "error": "You have read-only access"}


def seed_alerts(d, dev):
    cpu = snmp_exec(d, "INSERT INTO snmp_alerts (device_id, name, condition, severity) VALUES (?, 'CPU High', "
                       "'threshold', 'warning')", (dev,))
    down = snmp_exec(d, "INSERT INTO snmp_alerts (device_id, name, condition, severity) VALUES (?, "
                        "'Device Offline', 'status', 'critical')", (dev,))
    rows = [(cpu, dev, f"2026-01-01 00:{m:02d}:00", "9{m}", f"CPU usage {m}%") for m in range(12)]
    rows.append((down, dev, "2026-01-01 01:00:00", "offline", "Device is not responding to SNMP"))
    snmp_many(d, "INSERT INTO snmp_alert_history (alert_id, device_id, triggered_at, value, message) "
                 "VALUES (?, ?, ?, ?, ?)", rows)
    return cpu, down


def test_alerts_listing_acknowledgement_history_and_rules(snmp_dash, admin_s):
    d = snmp_dash
    _, dev = monitored_device(admin_s, d, "edge-1", "10.8.0.1")
    seed_alerts(d, dev)
    operator = signed_in_as(d, admin_s, "operator", "oper_anna")
    viewer = signed_in_as(d, admin_s, "viewer")

    active = api(admin_s, d, "GET", "/api/snmp/alerts")["data"]
    assert len(active) == 13 and active[0]["alert_name"] == "Device Offline"
    assert active[0]["device_name"] == "edge-1" and active[0]["severity"] == "critical"
    assert len(api(viewer, d, "GET", f"/api/snmp/alerts/device/{dev}")["alerts"]) == 13
    bad = viewer.get(d.url + "/api/snmp/alerts/device/abc", timeout=30)
    assert bad.status_code != 200 and "application/json" not in bad.headers.get("Content-Type", "")

    first = active[0]["id"]
    assert api(viewer, d, "POST", f"/api/snmp/alerts/{first}/acknowledge") == READ_ONLY
    assert api(operator, d, "POST", f"/api/snmp/alerts/{first}/acknowledge") == {"success": True,
                                                                                "message": "Alert acknowledged"}
    assert snmp_rows(d, "SELECT acknowledged, acknowledged_by FROM snmp_alert_history WHERE id = ?",
                     (first,)) == [(1, "oper_anna")]
    assert api(operator, d, "POST", "/api/snmp/alerts/999999/acknowledge") == {"success": False,
                                                                              "error": "Alert not found"}
    assert api(operator, d, "POST", "/api/snmp/alerts/xyz/acknowledge") == {"success": False,
                                                                           "error": "invalid integer: xyz"}
    assert len(api(admin_s, d, "GET", "/api/snmp/alerts")["data"]) == 12

    page = api(admin_s, d, "GET", "/api/snmp/alerts/history")
    assert page["total"] == 13 and len(page["alerts"]) == 10
    assert page["stats"] == {"critical": 1, "warning": 12, "info": 0, "active": 12}
    assert sorted(page["filterOptions"]["severities"]) == ["critical", "warning"]
    assert sorted(page["filterOptions"]["alertTypes"]) == ["CPU High", "Device Offline"]
    second = api(admin_s, d, "GET", "/api/snmp/alerts/history?page=2&limit=10")
    assert len(second["alerts"]) == 3 and second["alerts"][-1]["created_at"] == "2026-01-01 00:00:00"
    assert len(api(admin_s, d, "GET", "/api/snmp/alerts/history?page=x&limit=y")["alerts"]) == 10

    assert api(viewer, d, "POST", "/api/snmp/alerts/acknowledge-all") == READ_ONLY
    assert api(admin_s, d, "POST", "/api/snmp/alerts/acknowledge-all") == {
        "success": True, "count": 12, "message": "12 alerts acknowledged"}
    assert api(admin_s, d, "POST", "/api/snmp/alerts/acknowledge-all")["message"] == "0 alerts acknowledged"
    assert api(admin_s, d, "GET", "/api/snmp/alerts")["data"] == []

    assert api(viewer, d, "DELETE", "/api/snmp/alerts/history") == READ_ONLY
    assert api(admin_s, d, "DELETE", "/api/snmp/alerts/history") == {"success": True, "message": "History cleared"}
    assert api(admin_s, d, "GET", "/api/snmp/alerts/history")["total"] == 0

    assert api(viewer, d, "GET", "/api/snmp/alerts/config") == {"success": True, "config": None}
    assert api(viewer, d, "POST", "/api/snmp/alerts/config", json={"cpu": {"enabled": True}}) == READ_ONLY
    for document in ({"cpu": {"enabled": True}}, [1, 2], {"cooldown": 5, "offline": {"enabled": True}}):
        assert api(operator, d, "POST", "/api/snmp/alerts/config", json=document) == {
            "success": True, "message": "Configuration saved"}
        assert api(viewer, d, "GET", "/api/snmp/alerts/config")["config"] == document


def test_trap_history_and_filters(snmp_dash, admin_s):
    d = snmp_dash
    create_trap_tables(d)
    snmp_many(d, "INSERT INTO snmp_trap_history (source_ip, received_at, trap_type, trap_oid) VALUES (?, ?, ?, ?)",
              [("10.0.0.9", f"2026-01-01 {i // 60:02d}:{i % 60:02d}:00", "linkDown", "1.3.6.1.6.3.1.1.5.3")
               for i in range(120)])
    viewer = signed_in_as(d, admin_s, "viewer")

    assert len(api(viewer, d, "GET", "/api/snmp/traps/history?limit=abc")["data"]) == 100
    newest = api(viewer, d, "GET", "/api/snmp/traps/history?limit=2")["data"]
    assert [t["received_at"] for t in newest] == ["2026-01-01 01:59:00", "2026-01-01 01:58:00"]
    assert list(newest[0]) == ["id", "source_ip", "received_at", "trap_type", "trap_oid", "sys_uptime", "if_index",
                               "if_descr", "device_id"]

    def add(body):
        return api(admin_s, d, "POST", "/api/snmp/traps/filters", json=body)

    link = add({"filter_string": "LINKDOWN", "description": "flaps", "match_type": "contains", "case_sensitive": False})
    assert link["success"] and link["message"] == "Filter added successfully" and link["id"] > 0
    regex = add({"filter_string": "auth.*fail", "description": "", "match_type": "regex", "case_sensitive": True})
    blank = add({"filter_string": "coldStart ", "description": "", "match_type": "exact", "case_sensitive": True})
    assert regex["success"] and blank["success"]
    assert add({"filter_string": "LINKDOWN", "description": "again", "match_type": "exact",
                "case_sensitive": True}) == {"success": False, "error": "Filter already exists"}
    assert add({"filter_string": "", "description": "", "match_type": "exact", "case_sensitive": True}) == {
        "success": False, "error": "Filter string cannot be empty"}
    assert add({"filter_string": "x", "description": "", "match_type": "exact"}) == {
        "success": False, "error": "key not found: case_sensitive"}
    assert api(viewer, d, "POST", "/api/snmp/traps/filters", json={}) == READ_ONLY

    snmp_exec(d, "UPDATE snmp_trap_filters SET hit_count = 7 WHERE id = ?", (link["id"],))
    listing = api(viewer, d, "GET", "/api/snmp/traps/filters")
    assert listing["stats"] == {"total_filters": 3, "enabled_filters": 3, "total_hits": 7}
    assert {f["filter_string"]: f["hit_count"] for f in listing["filters"]}["LINKDOWN"] == 7

    def test(content):
        return api(viewer, d, "POST", "/api/snmp/traps/filters/test", json={"content": content})

    hit = test("IF-MIB::linkDown on Gi1/0/3")
    assert hit["would_drop"] is True and [m["filter_string"] for m in hit["matched_filters"]] == ["LINKDOWN"]
    assert hit["test_content"] == "IF-MIB::linkDown on Gi1/0/3"
    assert [m["match_type"] for m in test("x auth.*fail y")["matched_filters"]] == ["regex"]  # taken as "contains"
    assert test("authentication failure")["would_drop"] is False
    # The store reads filter texts back blank-trimmed, as the receiver matches them.
    assert test("coldStart")["would_drop"] is True and test("coldStart now")["would_drop"] is False
    assert test("") == {"success": False, "error": "Test content cannot be empty"}
    assert snmp_rows(d, "SELECT hit_count FROM snmp_trap_filters WHERE id = ?", (link["id"],)) == [(7,)]

    assert api(viewer, d, "PUT", f"/api/snmp/traps/filters/{link['id']}", json={"enabled": False}) == READ_ONLY
    assert api(admin_s, d, "PUT", f"/api/snmp/traps/filters/{link['id']}", json={"enabled": False}) == {
        "success": True, "message": "Filter updated successfully"}
    assert test("linkdown")["would_drop"] is False
    assert api(admin_s, d, "PUT", "/api/snmp/traps/filters/99999", json={"enabled": True}) == {
        "success": False, "error": "Filter not found"}
    assert api(admin_s, d, "DELETE", f"/api/snmp/traps/filters/{regex['id']}") == {
        "success": True, "message": "Filter removed successfully"}
    assert api(admin_s, d, "DELETE", f"/api/snmp/traps/filters/{regex['id']}") == {
        "success": False, "error": "Filter not found"}
    assert api(admin_s, d, "DELETE", "/api/snmp/traps/filters/abc") == {"success": False,
                                                                        "error": "invalid integer: abc"}

    assert api(viewer, d, "POST", "/api/snmp/traps/clear") == READ_ONLY
    assert api(admin_s, d, "POST", "/api/snmp/traps/clear") == {"success": True, "message": "Trap history cleared"}
    assert api(viewer, d, "GET", "/api/snmp/traps/history")["data"] == []
