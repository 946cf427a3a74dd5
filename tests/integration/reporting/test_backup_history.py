"""GET /api/backup-history over rows of a real switches.db."""
import datetime
import os
import sqlite3

import requests

from harness import free_port
from inventory import add_device, db_execute, db_rows
from jobs_api import run_backup


def seed(folder, tmp_path):
    now = datetime.datetime.now()
    stamp = lambda minutes: (now - datetime.timedelta(minutes=minutes)).strftime("%Y-%m-%d %H:%M:%S")
    big = tmp_path / "big.cfg"
    big.write_bytes(b"x" * 2048)
    db = sqlite3.connect(folder / "switches.db")
    db.execute("INSERT INTO switches (id, name, ip, username, password, device_type) "
               "VALUES (1, 'core-1', '10.0.0.1', 'u', 'p', 'cisco_ios'), (2, 'edge', '10.0.0.2', 'u', 'p', NULL)")
    db.execute("INSERT INTO switches (id, name, ip, username, password, backup_options) "
               "VALUES (3, 'lab', '10.0.0.3', 'u', 'p', '{\"exclude_from_backup\": true}')")
    rows = [(1, stamp(1), "SUCCESS", "SUCCESS", str(big), "SUCCESS", str(tmp_path / "gone.cfg"), "Changes: +3 lines added"),
            (1, stamp(2), "PARTIAL", "success", str(big), "N/A", "", "No changes detected"),
            (2, stamp(3), "FAILED", "FAILED", "", "FAILED", "", None),
            (3, stamp(4), "SUCCESS", "SUCCESS", str(big), "N/A", "", None)]
    rows += [(2, stamp(10 + i), "FAILED", "FAILED", "", "FAILED", "", None) for i in range(117)]
    rows.append((1, "2000-01-01 00:00:00", "SUCCESS", "SUCCESS", "", "N/A", "", None))  # outside the window
    db.executemany("INSERT INTO backups (switch_id, timestamp, status, running_config_status, running_config_file, "
                   "startup_config_status, startup_config_file, changes_detected) VALUES (?,?,?,?,?,?,?,?)", rows)
    db.commit()


def test_history_pages_filters_and_entries(dashboard, admin, tmp_path):
    seed(dashboard.data_folder, tmp_path)
    url = dashboard.url + "/api/backup-history"
    assert requests.get(url).json() == {"success": False, "error": "Unauthorized"}

    doc = admin.get(url).json()
    assert (doc["total"], doc["successCount"], doc["failedCount"], doc["totalPages"]) == (120, 2, 118, 3)
    assert len(doc["backups"]) == 50
    first, second, third = doc["backups"][:3]
    assert first["deviceName"] == "core-1" and first["backupType"] == "Running + Startup"
    assert (first["hasChanges"], first["filesExist"], first["fileSize"]) == (True, False, "2 KB")
    assert (second["backupType"], second["hasChanges"], second["changesMessage"]) == ("Running", False, "No changes detected")
    assert (third["backupType"], third["filesExist"], third["fileSize"], third["changesMessage"], third["device_type"]) == \
        ("Manual", True, "-", "No comparison performed", "NULL")
    assert list(first) == ["id", "deviceName", "deviceIp", "deviceId", "device_type", "timestamp", "status",
                           "backupType", "hasChanges", "changesMessage", "configHash", "fileSize", "filesExist",
                           "runningConfigFile", "startupConfigFile", "failureReason"]

    page3 = admin.get(url, params={"page": 3}).json()
    assert len(page3["backups"]) == 20 and page3["successCount"] == 2
    assert admin.get(url, params={"page": 9}).json()["backups"] == []
    assert admin.get(url, params={"page": 0}).json() == {"success": False, "error": "index -50 not in 0 .. 119"}
    assert admin.get(url, params={"pageSize": 0}).json() == {"success": False, "error": "division by zero"}
    assert admin.get(url, params={"status": "SUCCESS"}).json()["total"] == 2
    assert admin.get(url, params={"status": "PARTIAL"}).json()["total"] == 1
    assert admin.get(url, params={"status": "success"}).json()["total"] == 0
    assert admin.get(url, params={"device": "edge", "status": "FAILED"}).json()["total"] == 118
    assert admin.get(url, params={"days": "abc"}).json()["total"] == 120
    assert admin.get(url, params={"days": "-1"}).json()["total"] == 0


def test_history_sizes_names_and_failure_reasons(dashboard, admin, sim_fleet, tmp_path):
    d = dashboard
    [sim] = sim_fleet(1)
    good = add_device(admin, d, sim=sim, name="SIM-01", ip=sim.host)
    closed = add_device(admin, d, name="Lab's edge", ip="127.0.0.100", port=free_port())
    run_backup(admin, d, [good, closed])
    url = d.url + "/api/backup-history"

    failed = admin.get(url, params={"device": "Lab's edge"}).json()["backups"]
    assert [(e["deviceName"], e["status"], e["backupType"], e["filesExist"], e["fileSize"]) for e in failed] == [
        ("Labs edge", "FAILED", "Manual", True, "-")]
    assert failed[0]["failureReason"].startswith("Failed to backup running-config: ")
    [real] = admin.get(url, params={"device": "SIM-01"}).json()["backups"]
    [(path,)] = db_rows(d, "SELECT running_config_file FROM backups WHERE switch_id = ?", (good,))
    size = os.path.getsize(path)
    assert (real["backupType"], real["filesExist"], real["failureReason"]) == ("Running", True, "")
    assert real["fileSize"] == (f"{size} B" if size <= 1024 else f"{size // 1024} KB")
    assert real["changesMessage"] == "Initial backup - no previous configuration to compare" and not real["hasChanges"]

    # Fixture rows whose files add up to the edges of the size texts (running + startup + VLAN).
    def files(*sizes):
        made = []
        for n in sizes:
            f = tmp_path / f"cfg-{len(list(tmp_path.iterdir()))}.txt"
            f.write_bytes(b"x" * n)
            made.append(str(f))
        return made
    cases = {"1024 B": files(1000, 24, 0), "1 KB": files(1000, 24, 1), "1024 KB": files(1048576, 0, 0),
             "1 MB": files(1048000, 576, 1)}
    for minutes, (text, (run, start, vlan)) in enumerate(cases.items(), start=1):
        db_execute(d, "INSERT INTO backups (switch_id, timestamp, status, running_config_status, running_config_file, "
                      "startup_config_status, startup_config_file, vlan_config_file, changes_detected) "
                      "VALUES (?, datetime('now', 'localtime', ?), 'SUCCESS', 'SUCCESS', ?, 'success', ?, ?, ?)",
                   (good, f"-{minutes} minutes", run, start, vlan, text))
    sized = {e["changesMessage"]: e for e in admin.get(url, params={"device": "SIM-01", "status": "SUCCESS"}).json()["backups"]}
    for text in cases:
        assert (sized[text]["fileSize"], sized[text]["backupType"], sized[text]["filesExist"]) == \
            (text, "Running + Startup", True), text
