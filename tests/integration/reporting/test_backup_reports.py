"""The backup dashboard, reports and restore insights over real backups and restores of the
SSH device simulator, plus fixture rows placed at chosen times for the span edges."""
import datetime

from inventory import add_device, db_execute, db_rows
from jobs_api import latest_backup, run_backup, start_restore, wait_restore

EMPTY_DASHBOARD = {
    "success": True, "deviceTypes": [], "statusCounts": {"success": 0, "failed": 0}, "configChanges": [],
    "backupsPerDevice": [], "backupFailures": [], "timeline": [],
    "stats": {"totalDevices": 0, "lastFailureDevice": "None", "lastChangeDevice": "None", "lastBackupTime": "None"},
}


def local(**back):
    return (datetime.datetime.now() - datetime.timedelta(**back)).strftime("%Y-%m-%d %H:%M:%S")


def test_empty_database_answers(dashboard, admin):
    url = dashboard.url
    reply = admin.get(url + "/api/dashboard")
    assert reply.headers["Content-Type"].startswith("application/json")
    assert reply.text.startswith('{"success":true,"deviceTypes":[]')
    assert reply.json() == EMPTY_DASHBOARD
    assert list(reply.json()) == list(EMPTY_DASHBOARD)
    reports = admin.get(url + "/api/reports").json()
    assert list(reports) == ["summary", "history", "deviceStatus", "configChanges", "backupCoverage", "compliance",
                             "success"]
    assert len(reports["history"]["labels"]) == 7 and len(reports["backupCoverage"]) == 7
    assert reports["backupCoverage"][0]["coverage"] == 0.0 and '"coverage":0.0' in admin.get(url + "/api/reports").text
    insights = admin.get(url + "/api/restore-insights", params={"days": "x"}).json()
    assert insights["summary"] == {"total": 0, "success": 0, "failed": 0}
    assert insights["hourlyDistribution"] == [0] * 24 and insights["targetDistribution"] == {"running": 0, "startup": 0}
    for path in ("/api/dashboard", "/api/reports", "/api/restore-insights"):
        assert __import__("requests").get(url + path).json() == {"success": False, "error": "Unauthorized"}
        for bad in ("nan", "-inf", "1e19"):
            assert admin.get(url + path, params={"days": bad}).json() == {"success": False, "error": "over- or underflow"}
        assert admin.get(url + path, params={"days": "100000"}).json() == {
            "success": False, "error": "days must lie between -3660 and 3660"}


def test_reports_over_real_backups_for_three_spans(dashboard, admin, sim_fleet):
    d = dashboard
    r1, r2 = sim_fleet(2)
    a = add_device(admin, d, sim=r1, name="SIM-01", ip=r1.host)
    b = add_device(admin, d, sim=r2, name="access-switch-floor-3", ip=r2.host, device_type="Cisco IOS")
    run_backup(admin, d, [a, b])
    r1.update(running_config=r1.running_config.replace(" description office\n", " description lab\n"))
    run_backup(admin, d, [a])
    [(change,)] = db_rows(d, "SELECT changes_detected FROM backups WHERE switch_id = ? ORDER BY id DESC LIMIT 1", (a,))
    assert change.startswith("Changes: +")

    # Fixture rows: a failure 3 hours ago, a success 20 hours ago, one three days ago and
    # one three weeks ago, on device b; a device excluded from backups with a failure.
    rows = [(b, local(hours=3), "FAILED", None), (b, local(hours=20), "SUCCESS", "Changes: vlan 30 added"),
            (b, local(days=3), "SUCCESS", "No changes detected"), (b, local(days=21), "SUCCESS", None)]
    db_execute(d, "INSERT INTO switches (id, name, ip, username, password, backup_options) "
                  "VALUES (90, 'lab', '192.0.2.90', 'u', 'p', '{\"exclude_from_backup\":true}')")
    rows.append((90, local(hours=1), "FAILED", None))
    for row in rows:
        db_execute(d, "INSERT INTO backups (switch_id, timestamp, status, changes_detected) VALUES (?,?,?,?)", row)

    get = lambda path, days: admin.get(d.url + path, params={"days": days}).json()  # noqa: E731
    spans = {"0.5": (4, "Last 12h", 0), "1": (5, "Last 24h", 1), "7": (6, "", 7)}
    for days, (total, label, coverage_days) in spans.items():
        rep = get("/api/reports", days)
        assert rep["success"] is True, rep
        assert rep["summary"]["total"] == total, (days, rep["summary"])
        assert rep["summary"]["failed"] == 1
        if label:
            assert rep["history"]["labels"] == [label]
        else:
            today = datetime.date.today()
            assert rep["history"]["labels"][-1] == today.strftime("%m-%d")
            assert len(rep["history"]["labels"]) == 7
            assert sum(rep["history"]["success"]) + sum(rep["history"]["failed"]) == total
        assert len(rep["backupCoverage"]) == coverage_days
        names = [x["name"] for x in rep["deviceStatus"]]
        assert names == ["SIM-01", "access-switch-floor-3"]  # the excluded device is left out
        assert rep["compliance"]["compliant"] + rep["compliance"]["nonCompliant"] == 2
    week = get("/api/reports", "7")
    assert {c["type"] for c in week["configChanges"]} <= {"Other", "Routing", "VLAN", "Security", "Interface"}
    assert any(c["type"] == "VLAN" for c in week["configChanges"])
    assert week["backupCoverage"][-1]["totalDevices"] == 2
    assert week["backupCoverage"][-1]["devicesBackedUp"] >= 1

    dash = get("/api/dashboard", "7")
    assert dash["stats"]["totalDevices"] == 3
    assert dash["stats"]["lastFailureDevice"] == "access-switch-floor-3"
    assert dash["statusCounts"] == {"success": 5, "failed": 1}
    per_device = {x["device"]: x["count"] for x in dash["backupsPerDevice"]}
    assert per_device == {"SIM-01": 2, "access-swi...": 3} or per_device == {"SIM-01": 2, "access-switc...": 3}
    assert [t["device"] for t in dash["timeline"]][-1] == "SIM-01"
    assert dash["deviceTypes"] == [{"type": "Cisco IOS", "count": 2}] or sum(t["count"] for t in dash["deviceTypes"]) == 2
    short = get("/api/dashboard", "0.1")
    assert short["statusCounts"]["failed"] == 0 and short["statusCounts"]["success"] == 3


def test_restore_insights_after_a_restore(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev])
    bid, _, _ = latest_backup(d, dev)
    started = start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running")
    assert wait_restore(admin, d, started["session_id"])["status"] == "completed"

    doc = admin.get(d.url + "/api/restore-insights", params={"days": "1"}).json()
    assert list(doc) == ["summary", "history", "deviceActivity", "targetDistribution", "recentRestores",
                         "hourlyDistribution", "success"]
    assert doc["summary"] == {"total": 1, "success": 1, "failed": 0}
    assert doc["history"] == {"labels": ["Last 24h"], "success": [1], "failed": [0]}
    assert doc["deviceActivity"] == [{"name": "R1", "total": 1, "success": 1, "failed": 0}]
    assert doc["targetDistribution"] == {"running": 1, "startup": 0}
    [recent] = doc["recentRestores"]
    assert list(recent) == ["id", "device_name", "device_ip", "restore_target", "restore_timestamp", "status",
                            "error_message", "performed_by"]
    assert (recent["device_name"], recent["restore_target"], recent["status"], recent["error_message"],
            recent["performed_by"]) == ("R1", "running", "SUCCESS", "NULL", "admin")
    hour = int(recent["restore_timestamp"][11:13])
    assert doc["hourlyDistribution"][hour] == 1 and sum(doc["hourlyDistribution"]) == 1
    week = admin.get(d.url + "/api/restore-insights").json()
    assert len(week["history"]["labels"]) == 7 and week["history"]["success"][-1] == 1
