"""The configuration change list and timeline, and backup compliance, over real backups of the
SSH device simulator plus fixture rows placed at chosen times."""
import datetime

import requests

from harness import free_port
from inventory import add_device, db_execute, db_rows
from jobs_api import run_backup


def local(**back):
    return (datetime.datetime.now() - datetime.timedelta(**back)).strftime("%Y-%m-%d %H:%M:%S")


def add_switch(dash, ident, name, options=None):
    db_execute(dash, "INSERT INTO switches (id, name, ip, username, password, backup_options) VALUES (?,?,?,?,?,?)",
               (ident, name, f"192.0.2.{ident % 250}", "u", "p", options))


def add_backups(dash, rows):
    for row in rows:
        db_execute(dash, "INSERT INTO backups (switch_id, timestamp, status, changes_detected) VALUES (?,?,?,?)", row)


def test_empty_database(dashboard, admin):
    url = dashboard.url
    assert admin.get(url + "/api/configuration-changes").json() == {
        "success": True, "changes": [], "total": 0, "page": 1, "pageSize": 50, "totalPages": 0}
    assert admin.get(url + "/api/configuration-timeline").json() == {"success": True, "timeline": []}
    assert admin.get(url + "/api/backup-compliance").text == (
        '{"success":true,"devices":[],"total":0,"page":1,"pageSize":50,"totalPages":0,"compliantCount":0,'
        '"nonCompliantCount":0,"totalDevices":0,"complianceRate":0.0}')
    empty = {"success": False, "error": "index out of bounds, the container is empty"}
    for path in ("/api/configuration-changes", "/api/configuration-timeline", "/api/backup-compliance"):
        assert requests.get(url + path).json() == {"success": False, "error": "Unauthorized"}
        for bad in ("nan", "inf", "1e15"):
            assert admin.get(url + path, params={"days": bad}).json() == {"success": False, "error": "over- or underflow"}
    for path in ("/api/configuration-changes", "/api/backup-compliance"):
        assert admin.get(url + path, params={"page": "0"}).json() == empty
        assert admin.get(url + path, params={"pageSize": "0"}).json() == {"success": False, "error": "division by zero"}
        assert admin.get(url + path, params={"page": "9223372036854775807"}).json() == {
            "success": False, "error": "over- or underflow"}


def test_change_list_and_timeline(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev])  # the initial backup is no change
    sim_device.update(running_config=sim_device.running_config.replace(" description office\n", " description lab\n"))
    run_backup(admin, d, [dev])
    run_backup(admin, d, [dev])  # nothing changed since
    [(real_id, real_text)] = db_rows(d, "SELECT id, changes_detected FROM backups WHERE switch_id = ? AND "
                                        "changes_detected LIKE 'Changes: +%'", (dev,))

    add_switch(d, 50, "core-sw1", '{"exclude_from_backup": true}')  # excluded devices still show changes
    add_switch(d, 51, "Lab's core")
    add_switch(d, 52, "Labs core")
    add_switch(d, 53, "Core-SW1")
    long_line = "x" * 250
    add_backups(d, [
        (50, local(hours=1), "SUCCESS", "Changes: +1\n switchport access vlan 20"),
        (50, local(hours=2), "SUCCESS", "router bgp 65001"),
        (50, local(hours=3), "PARTIAL", "ip access-list extended MGMT"),
        (50, local(hours=4), "SUCCESS", "hostname EDGE-2"),
        (50, local(hours=5), "FAILED", "interface Gi0/1 vlan 5 route-map X acl 1"),
        (50, local(hours=6), "SUCCESS", ""),
        (50, local(hours=11), "SUCCESS", "initial backup - no previous configuration to compare"),
        (50, local(hours=13), "SUCCESS", long_line + "\nsecond line"),
        (50, local(days=3), "SUCCESS", "y" * 200),
        (50, local(days=8), "SUCCESS", "Changes: outside the week"),
        # never listed
        (50, local(minutes=10), "SUCCESS", "No changes detected"),
        (50, local(minutes=11), "SUCCESS", "NO CHANGES DETECTED"),
        (50, local(minutes=12), "SUCCESS", "No real changes detected"),
        (50, local(minutes=13), "SUCCESS", "Initial backup - no previous configuration to compare"),
        (50, local(minutes=14), "SUCCESS", "Cannot compare - previous backup files not available"),
        (50, local(minutes=15), "SUCCESS", "No previous successful backup found"),
        (50, local(minutes=16), "FAILED", None),
        (51, local(hours=2), "SUCCESS", "Lab's vlan 7"),
        (52, local(hours=1), "SUCCESS", "banner"),
        (53, local(hours=1), "SUCCESS", "Changes: other case"),
        (999, local(hours=1), "SUCCESS", "Changes: device row gone"),
    ])

    get = lambda path, **p: admin.get(d.url + path, params=p).json()  # noqa: E731
    doc = get("/api/configuration-changes", device="core-sw1")
    assert (doc["total"], doc["totalPages"], doc["page"], doc["pageSize"]) == (9, 1, 1, 50)
    by_text = {c["changes"]: c for c in doc["changes"]}
    assert [c["categories"] for c in doc["changes"][:6]] == [
        "Interface, VLAN", "Routing", "Security", "Other", "Interface, VLAN, Routing, Security", "Other"]
    assert by_text[""]["status"] == "SUCCESS" and by_text["ip access-list extended MGMT"]["status"] == "PARTIAL"
    assert "initial backup - no previous configuration to compare" in by_text
    assert list(doc["changes"][0]) == ["id", "deviceName", "deviceIp", "timestamp", "status", "changes", "categories"]
    timestamps = [c["timestamp"] for c in doc["changes"]]
    assert timestamps == sorted(timestamps, reverse=True)

    assert get("/api/configuration-changes", device="Core-SW1")["total"] == 1
    assert get("/api/configuration-changes", device="nobody")["total"] == 0
    assert get("/api/configuration-changes", device="core-sw1", days="abc")["total"] == 9
    assert get("/api/configuration-changes", device="core-sw1", days="")["total"] == 9
    assert get("/api/configuration-changes", device="core-sw1", days="0.5")["total"] == 7
    assert get("/api/configuration-changes", device="core-sw1", days="-1")["total"] == 0
    page2 = get("/api/configuration-changes", device="core-sw1", page="2", pageSize="4")
    assert (len(page2["changes"]), page2["totalPages"]) == (4, 3)
    assert get("/api/configuration-changes", device="core-sw1", page="4", pageSize="4")["changes"] == []
    assert get("/api/configuration-changes", device="core-sw1", page="0", pageSize="4") == {
        "success": False, "error": "index -4 not in 0 .. 8"}
    negative = get("/api/configuration-changes", device="core-sw1", pageSize="-3")
    assert negative["success"] is True and negative["changes"] == [] and negative["total"] == 9

    everything = get("/api/configuration-changes")
    assert everything["total"] == 13  # nine, two Labs core, Core-SW1 and the real change
    real = [c for c in everything["changes"] if c["id"] == real_id]
    assert real[0]["deviceName"] == "R1" and real[0]["changes"] == real_text.strip()
    assert real[0]["categories"].startswith("Interface")
    assert {c["deviceName"] for c in everything["changes"]} == {"R1", "core-sw1", "Labs core", "Core-SW1"}

    timeline = get("/api/configuration-timeline")["timeline"]
    entries = {t["deviceName"]: t for t in timeline}
    assert sorted(entries) == ["Core-SW1", "Labs core", "R1", "core-sw1"]
    labs = entries["Labs core"]
    assert [e["fullChanges"] for e in labs["events"]] == ["Labs vlan 7", "banner"]  # oldest first, both devices
    assert [e["deviceId"] for e in labs["events"]] == [51, 52] and labs["deviceIp"] == "192.0.2.51"
    core = entries["core-sw1"]["events"]
    assert [e["timestamp"] for e in core] == sorted(e["timestamp"] for e in core)
    assert list(core[0]) == ["timestamp", "status", "backupId", "deviceId", "summary", "fullChanges"]
    summaries = {e["fullChanges"]: e["summary"] for e in core}
    assert summaries[long_line + "\nsecond line"] == "x" * 200 + "..."
    assert summaries["y" * 200] == "y" * 200
    assert summaries["Changes: +1\n switchport access vlan 20"] == "Changes: +1"
    [r1_event] = entries["R1"]["events"]
    assert r1_event["backupId"] == real_id and r1_event["summary"] == real_text.split("\n")[0]
    assert r1_event["summary"].startswith("Changes: +1 lines added, -1 lines removed")
    assert len(get("/api/configuration-timeline", days="0.5")["timeline"]) == 4
    assert get("/api/configuration-timeline", days="-1")["timeline"] == []


def test_compliance_over_real_and_fixture_backups(dashboard, admin, sim_fleet):
    d = dashboard
    [sim] = sim_fleet(1)
    good = add_device(admin, d, sim=sim, name="SIM-01", ip=sim.host)
    closed = add_device(admin, d, name="closed", ip="127.0.0.100", port=free_port())
    run_backup(admin, d, [good, closed])

    add_switch(d, 60, "alpha")
    add_switch(d, 61, "Beta")
    add_switch(d, 62, "Zeta")
    add_switch(d, 63, "idle", '{"exclude_from_backup": false}')
    add_switch(d, 64, "gone-1", '{"exclude_from_backup":true}')
    add_switch(d, 65, "gone-2", '{"running":true, "exclude_from_backup": true}')
    add_switch(d, 66, "Bob's switch")
    rows = [(60, local(hours=h), "SUCCESS" if h < 6 else "PARTIAL" if h < 8 else "FAILED", None) for h in range(1, 11)]
    rows += [(61, local(hours=1), "SUCCESS", None), (61, local(hours=2), "PARTIAL", None),
             (61, local(hours=3), "success", None)]
    rows += [(62, local(hours=h), "FAILED", None) for h in range(1, 5)]
    rows += [(64, local(hours=1), "FAILED", None), (65, local(hours=1), "FAILED", None)]
    rows += [(66, local(hours=2), "SUCCESS", None), (66, local(hours=20), "FAILED", None),
             (60, local(days=9), "FAILED", None)]
    add_backups(d, rows)

    doc = admin.get(d.url + "/api/backup-compliance").json()
    names = [x["name"] for x in doc["devices"]]
    assert names == ["Beta", "Bobs switch", "SIM-01", "Zeta", "alpha", "closed", "idle"]
    by = {x["name"]: x for x in doc["devices"]}
    assert list(by["alpha"]) == ["id", "name", "ip", "successCount", "failedCount", "totalCount", "successRate",
                                 "lastBackup", "isCompliant", "complianceReason"]
    verdicts = {n: (x["successCount"], x["failedCount"], x["totalCount"], x["successRate"], x["isCompliant"],
                    x["complianceReason"]) for n, x in by.items()}
    assert verdicts == {
        "alpha": (7, 3, 10, 70.0, True, "Compliant"),
        "Beta": (2, 1, 3, 66.66666666666666, False, "Success rate below 70%"),
        "Zeta": (0, 4, 4, 0.0, False, "No successful backups"),
        "idle": (0, 0, 0, 0.0, False, "No backups found"),
        "Bobs switch": (1, 1, 2, 50.0, False, "Success rate below 70%"),
        "SIM-01": (1, 0, 1, 100.0, True, "Compliant"),
        "closed": (0, 1, 1, 0.0, False, "No successful backups"),
    }
    [(alpha_last,)] = db_rows(d, "SELECT MAX(timestamp) FROM backups WHERE switch_id = 60")
    assert by["idle"]["lastBackup"] == "-" and by["alpha"]["lastBackup"] == alpha_last
    assert '"successRate":70.0' in admin.get(d.url + "/api/backup-compliance").text
    assert (doc["total"], doc["compliantCount"], doc["nonCompliantCount"], doc["totalDevices"]) == (7, 2, 5, 7)
    assert doc["complianceRate"] == 2 / 7 * 100

    # Paging keeps the totals of all devices.
    page3 = admin.get(d.url + "/api/backup-compliance", params={"page": 3, "pageSize": 3}).json()
    assert [x["name"] for x in page3["devices"]] == ["idle"]
    assert (page3["totalPages"], page3["compliantCount"], page3["nonCompliantCount"]) == (3, 2, 5)
    assert admin.get(d.url + "/api/backup-compliance", params={"page": 4, "pageSize": 3}).json()["devices"] == []
    assert admin.get(d.url + "/api/backup-compliance", params={"page": 0, "pageSize": 3}).json() == {
        "success": False, "error": "index -3 not in 0 .. 6"}
    # Half a day leaves alpha 7 of 10 but drops Bob's failure of 20 hours ago.
    half = {x["name"]: x for x in admin.get(d.url + "/api/backup-compliance", params={"days": "0.5"}).json()["devices"]}
    assert (half["Bobs switch"]["totalCount"], half["Bobs switch"]["complianceReason"]) == (1, "Compliant")
    assert admin.get(d.url + "/api/backup-compliance", params={"days": "x"}).json() == doc

    # Three compliant devices of four.
    db_execute(d, "DELETE FROM switches WHERE id IN (61, 62, 63, 66)")
    db_execute(d, "UPDATE switches SET name = 'closed-now-fine' WHERE id = ?", (closed,))
    db_execute(d, "UPDATE backups SET status = 'SUCCESS' WHERE switch_id = ?", (closed,))
    add_switch(d, 67, "zz")
    add_backups(d, [(67, local(hours=1), "FAILED", None)])
    four = admin.get(d.url + "/api/backup-compliance").json()
    assert (four["totalDevices"], four["compliantCount"], four["complianceRate"]) == (4, 3, 75.0)
