"""Configuration-file export (JSON and zip) and import: files land below the program's
backups folder with sanitised names; names that would leave it are refused."""
import base64
import os
import shutil
import subprocess
import uuid

from harness import BIN
from inventory import add_device, db_execute, signed_in_as


def record_backup(dash, device_id, timestamp, running=None, startup=None):
    db_execute(dash, "INSERT INTO backups (switch_id, timestamp, status, running_config_file, startup_config_file) "
                     "VALUES (?, ?, 'success', ?, ?)",
               (device_id, timestamp, str(running) if running else None, str(startup) if startup else None))


def test_json_export_and_import_with_names_kept_inside(dashboard, admin, tmp_path):
    dev = add_device(admin, dashboard, name="edge 1", ip="192.0.2.7")
    running = tmp_path / "edge_running.txt"
    running.write_bytes(b"hostname edge\n\x00\xff binary ok\n")
    startup = tmp_path / "edge_startup.txt"
    startup.write_text("hostname edge-startup\n")
    record_backup(dashboard, dev, "2000-01-01 10:00:00", running=running, startup=startup)  # old
    record_backup(dashboard, dev, "2999-01-01 10:00:00", running=tmp_path / "gone.txt", startup=startup)

    everything = admin.post(dashboard.url + "/api/config-files-backup/export", data=b"", timeout=30).json()
    assert everything["success"] and everything["count"] == 3
    assert [(f["file_type"], f["timestamp"]) for f in everything["files"]] == [
        ("startup_config", "2999-01-01 10:00:00"), ("running_config", "2000-01-01 10:00:00"),
        ("startup_config", "2000-01-01 10:00:00")]
    assert base64.b64decode(everything["files"][1]["content"]) == running.read_bytes()
    assert everything["total_size"] == running.stat().st_size + 2 * startup.stat().st_size
    recent = admin.post(dashboard.url + "/api/config-files-backup/export", json={"days": "7"}, timeout=30).json()
    assert recent["count"] == 1
    assert admin.post(dashboard.url + "/api/config-files-backup/export", json={"days": 7}, timeout=30).json()["count"] == 3

    device = "imp-" + uuid.uuid4().hex[:8]
    root = BIN / "backups"
    try:
        files = everything["files"][1:2]
        files = [dict(files[0], device_name=device + "/x:y", timestamp="2024-05-01T10:30:00.123", filename="r.txt"),
                 dict(files[0], device_name=device, timestamp="", filename="plain.cfg"),
                 dict(files[0], device_name=device, content=""),
                 "not an object",
                 dict(files[0], device_name=device, filename="../escape.txt"),
                 dict(files[0], device_name=device, filename="/tmp/" + device + ".txt"),
                 dict(files[0], device_name="..", filename="up.txt"),
                 dict(files[0], device_name=device, content="%%%not base64")]
        viewer = signed_in_as(dashboard, admin, "viewer")
        assert viewer.post(dashboard.url + "/api/config-files-backup/import", json={"files": files}, timeout=30).json() == {
            "success": False, "error": "You have read-only access"}
        got = admin.post(dashboard.url + "/api/config-files-backup/import", json={"files": files}, timeout=30).json()
        assert (got["success"], got["imported"], got["skipped"], got["errors"]) == (True, 2, 2, 4), got
        assert got["backup_directory"] == str(root) and len(got["error_details"]) == 4
        assert got["total_bytes"] == 2 * running.stat().st_size
        landed = root / (device + "_x_y") / "running_config_20240501_103000_r.txt"
        assert landed.read_bytes() == running.read_bytes()
        assert (root / device / "plain.cfg").read_bytes() == running.read_bytes()
        assert sorted(p.name for p in (root / device).iterdir()) == ["plain.cfg"]
        assert not (root / "escape.txt").exists() and not (root / "up.txt").exists()
        assert not (BIN / "up.txt").exists() and not os.path.exists("/tmp/" + device + ".txt")

        for body, error in ((b"", "No data provided"), (b'{"files": 3}', "Invalid format: expected 'files' array")):
            reply = admin.post(dashboard.url + "/api/config-files-backup/import", data=body,
                               headers={"Content-Type": "application/json"}, timeout=30).json()
            assert reply == {"success": False, "error": error}
    finally:
        for name in (device, device + "_x_y"):
            shutil.rmtree(root / name, ignore_errors=True)


def test_zip_export_writes_only_into_the_export_folder(dashboard, admin, tmp_path):
    dev = add_device(admin, dashboard, name="core/1", ip="192.0.2.8")
    running = tmp_path / "core_running.txt"
    running.write_text("hostname core\n")
    record_backup(dashboard, dev, "2999-01-01 10:00:00", running=running)
    elsewhere = tmp_path / "elsewhere"
    reply = admin.post(dashboard.url + "/api/config-files-backup/export-to-path",
                       json={"days": "all", "save_path": str(elsewhere / "configs.zip")}, timeout=60).json()
    archive = dashboard.data_folder / "Backups" / "exports" / "configs.zip"
    assert reply == {"success": True, "count": 1, "total_size": running.stat().st_size, "filesize_mb": "0.00",
                     "filepath": str(archive)}
    assert not elsewhere.exists()
    listing = subprocess.run(["bsdtar", "-t", "-f", str(archive)], capture_output=True, text=True, check=True).stdout
    assert "core_1/running/core_running.txt" in listing and "_manifest.json" in listing

    for body, error in (({"save_path": ""}, "No save path specified"), ({"days": 7, "save_path": "x.zip"}, "invalid integer: "),
                        ({"save_path": "/tmp/.."}, "Invalid save path: a file name is required")):
        assert admin.post(dashboard.url + "/api/config-files-backup/export-to-path", json=body, timeout=30).json() == {
            "success": False, "error": error}
