"""The backup routes' guards, options, refusals, polling answers and downloads."""
import time

import requests

from inventory import add_device, db_execute, db_rows, signed_in_as
from jobs_api import run_backup, start_backup


def test_service_token_sessions_and_roles(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    anonymous = requests.Session()
    assert start_backup(anonymous, d, [dev]) == {"success": False, "error": "Unauthorized"}
    assert start_backup(anonymous, d, [dev], headers={"X-Service-Token": "x" * 26}) == {
        "success": False, "error": "Unauthorized"}
    token = (d.data_folder / "service_token").read_text().strip()
    assert len(token) == 26
    accepted = start_backup(anonymous, d, [dev], headers={"X-Service-Token": token})
    assert accepted["success"] and accepted["device_count"] == 1, accepted
    viewer = signed_in_as(d, admin, "viewer")
    assert start_backup(viewer, d, [dev]) == {"success": False, "error": "Insufficient permissions"}
    operator = signed_in_as(d, admin, "operator")
    assert start_backup(operator, d, [dev], {"running_config": 1})["options"] == {
        "running_config": False, "startup_config": False}


def test_start_refusals_and_options(dashboard, admin):
    d = dashboard
    dev = add_device(admin, d, name="ex", ip="10.7.0.1", backup_options='{"running":true, "Exclude_From_Backup": TRUE}')
    other = add_device(admin, d, name="ex2", ip="10.7.0.2", backup_options='{"exclude_from_backup":true}')
    refused = start_backup(admin, d, [dev, other])
    assert refused["success"] is False
    assert refused["error"] == ("Failed to start backup - no devices launched. Check logs at "
                                + str(d.data_folder / "logs" / "orv_backup_debug.log"))
    assert start_backup(admin, d, [])["success"] is False
    assert db_rows(d, "SELECT COUNT(*) FROM backup_progress")[0][0] == 0
    assert start_backup(admin, d, [dev], {})["success"] is False

    # An excluded device is dropped from the session, the others are backed up.
    started = start_backup(admin, d, [dev, 777], {})
    assert started["backup_id"].endswith("_ids_777") and started["device_count"] == 1
    assert started["options"] == {"running_config": True, "startup_config": False}

    assert admin.post(d.url + "/api/backup/start-orv", json={"ids": [1]}, timeout=30).json() == {
        "success": False, "error": "key not found: device_ids"}
    bad = admin.post(d.url + "/api/backup/start-orv", json={"device_ids": "1,2"}, timeout=30).json()
    assert bad["success"] is False and "array" in bad["error"]


def test_status_and_log_polling(dashboard, admin, sim_device):
    d = dashboard
    get = lambda path: admin.get(d.url + path, timeout=30).json()  # noqa: E731
    assert get("/api/backup/status/orv_ssh_1") == {
        "session_id": "orv_ssh_1", "total": 0, "completed": 0, "failed": 0, "devices": [],
        "is_running": False, "is_starting": False}
    starting = get(f"/api/backup/status/orv_ssh_{int(time.time())}_ids_5")
    assert (starting["is_running"], starting["is_starting"]) == (True, True)
    # A session id from before the server's start can never begin any more.
    old = get("/api/backup/status/orv_ssh_1_ids_5")
    assert (old["total"], old["is_running"], old["is_starting"]) == (0, False, False)

    dev = add_device(admin, d, sim=sim_device, name="R1")
    sid, status = run_backup(admin, d, [dev, 4040])
    assert list(status) == ["session_id", "total", "completed", "failed", "devices", "is_running", "is_starting"]
    assert (status["total"], status["completed"], status["failed"]) == (2, 1, 1)
    assert list(status["devices"][0]) == ["device_id", "status", "progress", "message", "updated_at"]

    log = get(f"/api/backup/log/{sid}")
    assert list(log) == ["session_id", "messages", "summary"]
    assert log["summary"] == {"total": 2, "success": 1, "failed": 1, "running": 0, "is_running": False}
    first = log["messages"][0]
    assert list(first) == ["id", "device_id", "device_name", "timestamp", "level", "stage", "message", "progress"]
    assert first["device_name"] == "NULL"
    assert [m["message"] for m in log["messages"] if m["device_id"] == 4040][-1] == "Device not found in database"
    highest = log["messages"][-1]["id"]
    middle = log["messages"][2]["id"]
    assert [m["id"] for m in get(f"/api/backup/log/{sid}?since={middle}")["messages"]] == [
        m["id"] for m in log["messages"] if m["id"] > middle]
    later = get(f"/api/backup/log/{sid}?since={highest}")
    assert later["messages"] == [] and later["summary"] == log["summary"]
    assert get(f"/api/backup/log/{sid}?since=abc") == {"success": False, "error": "invalid integer: abc"}
    assert requests.get(f"{d.url}/api/backup/status/{sid}").json() == {"success": False, "error": "Unauthorized"}


def test_download_serves_only_backup_files(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev])
    path = db_rows(d, "SELECT running_config_file FROM backups")[0][0]
    url = d.url + "/api/download-backup"

    ok = admin.get(url, params={"file": f" '{path}\" "}, timeout=30)
    assert (ok.status_code, ok.headers["Content-Type"]) == (200, "text/plain")
    assert ok.text == open(path).read()

    outside = d.data_folder / "outside.txt"
    outside.write_text("secret")
    (d.data_folder / "backups" / "link.txt").symlink_to(outside)
    for candidate in [str(outside), str(d.data_folder / "switches.db"), str(d.data_folder / "backups" / ".." / "outside.txt"),
                      str(d.data_folder / "backups" / "link.txt"), "\"'\"", str(d.data_folder / "backups" / "none.txt")]:
        r = admin.get(url, params={"file": candidate}, timeout=30)
        assert (r.status_code, r.text) == (404, "File not found"), candidate
    r = admin.get(url, timeout=30)
    assert (r.status_code, r.text, r.headers["Content-Type"]) == (400, "Missing file parameter", "text/html;charset=utf-8")
    # Without a session the guard answers before the parameter is even read.
    for params in [{"file": path}, {}]:
        r = requests.get(url, params=params, timeout=30)
        assert (r.status_code, r.text, r.headers["Content-Type"]) == (401, "Unauthorized", "text/html;charset=utf-8")
    r = requests.get(url, params={"file": path}, timeout=30)
    assert (r.status_code, r.text) == (401, "Unauthorized")

    # A file an older installation's row points to, outside today's backup folders: that
    # exact file is served, its neighbours are not.
    old_folder = d.data_folder.parent / "old-install" / "backups"
    old_folder.mkdir(parents=True)
    recorded = old_folder / "R1_20240101_093000_running-config.txt"
    recorded.write_text("hostname R1-old\n")
    (old_folder / "other.txt").write_text("not recorded")
    db_execute(d, "INSERT INTO backups (switch_id, timestamp, status, running_config_file) VALUES (?, ?, ?, ?)",
               (dev, "2024-01-01 09:30:00", "success", str(recorded)))
    r = admin.get(url, params={"file": str(recorded)}, timeout=30)
    assert (r.status_code, r.text) == (200, "hostname R1-old\n")
    for candidate in [str(old_folder / "other.txt"), str(old_folder / ".." / "backups" / "other.txt")]:
        r = admin.get(url, params={"file": candidate}, timeout=30)
        assert (r.status_code, r.text) == (404, "File not found"), candidate
