"""GET /api/backup-history over rows of a real switches.db."""
import datetime
import sqlite3

import requests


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
