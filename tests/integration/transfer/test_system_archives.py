"""System backup archives: made while the dashboard writes, checked with sqlite3, restored
at the next start; names that would leave the archive folder are refused."""
import shutil
import sqlite3
import subprocess
import threading
import time

import requests

from harness import login, start_dashboard
from inventory import add_device, db_rows


def names_of(admin, dash):
    reply = admin.get(dash.url + "/api/system-backup/list", timeout=30).json()
    assert reply["success"], reply
    return [b["name"] for b in reply["backups"]]


def unpack(archive, into):
    into.mkdir()
    subprocess.run(["bsdtar", "-x", "-f", str(archive), "-C", str(into)], check=True)
    return sorted(p.name for p in into.iterdir())


def test_archive_made_under_writes_is_consistent_and_its_restore_brings_the_data_back(program_data, tmp_path):
    dash = start_dashboard(program_data)
    try:
        admin = login(dash)
        assert admin.get(dash.url + "/api/system-backup/list", timeout=30).json() == {"success": True, "backups": []}
        for i in range(5):
            add_device(admin, dash, name=f"keep-{i}", ip=f"192.0.2.{i + 1}")

        # Another program writes to switches.db all the time the archive is made.
        stop = threading.Event()
        written = []

        def writer():
            con = sqlite3.connect(str(dash.data_folder / "switches.db"), timeout=30)
            con.execute("PRAGMA journal_mode=WAL")
            n = 0
            while not stop.is_set():
                with con:
                    for _ in range(50):
                        con.execute("INSERT INTO backup_log (session_id, device_id, level, message) VALUES (?, 1, 'info', ?)",
                                    ("load", "x" * 200))
                n += 1
            written.append(n)
            con.close()

        thread = threading.Thread(target=writer)
        thread.start()
        try:
            time.sleep(0.3)
            created = admin.post(dash.url + "/api/system-backup/create", data=b"", timeout=120).json()
        finally:
            stop.set()
            thread.join()
        assert created["success"], created
        assert written and written[0] > 0
        name = created["backup_name"]
        assert name.startswith("system_backup_") and name.endswith(".zip")
        present = sorted(f for f in ("switches.db", "users.db", "admin_password.json", "admin_email.json", "secret.key")
                         if (dash.data_folder / f).exists())
        assert "secret.key" in present and "admin_email.json" not in present
        assert created["message"] == f"System backup created successfully ({len(present)} files)"
        assert names_of(admin, dash) == [name]
        entry = admin.get(dash.url + "/api/system-backup/list", timeout=30).json()["backups"][0]
        assert entry["files_count"] == 4 and entry["size"] > 0

        archive = dash.data_folder / "Backups" / "system" / name
        assert (archive.stat().st_mode & 0o077) == 0, "the archive carries secret.key: owner-only"
        files = unpack(archive, tmp_path / "unpacked")
        assert files == present
        assert not list((dash.data_folder / "Backups" / "system").glob("temp_*"))
        for db in ("switches.db", "users.db"):
            checked = subprocess.run(["sqlite3", str(tmp_path / "unpacked" / db), "PRAGMA integrity_check"],
                                     capture_output=True, text=True, check=True)
            assert checked.stdout.strip() == "ok", checked
            assert not (tmp_path / "unpacked" / (db + "-wal")).exists()
            con = sqlite3.connect(str(tmp_path / "unpacked" / db))
            if db == "switches.db":
                assert con.execute("SELECT COUNT(*) FROM switches").fetchone()[0] == 5
                assert con.execute("SELECT COUNT(*) FROM backup_log").fetchone()[0] % 50 == 0  # whole commits only
            con.close()
        assert (tmp_path / "unpacked" / "secret.key").read_bytes() == (dash.data_folder / "secret.key").read_bytes()

        # Download: the same bytes; without a session the sign-in page; unknown names 404.
        got = admin.get(dash.url + "/api/system-backup/download", params={"name": name}, timeout=30)
        assert got.status_code == 200 and got.content == archive.read_bytes()
        anon = requests.get(dash.url + "/api/system-backup/download", params={"name": name}, allow_redirects=False, timeout=30)
        assert anon.status_code == 303 and anon.headers["Location"] == "/login.html"
        for bad in ("nope.zip", "", "../system/" + name, "../../switches.db", str(archive), ".."):
            r = admin.get(dash.url + "/api/system-backup/download", params={"name": bad}, timeout=30)
            assert (r.status_code, r.text) == (404, "Backup file not found"), bad
            for route in ("restore", "delete"):
                reply = admin.post(dash.url + f"/api/system-backup/{route}", json={"backup_name": bad}, timeout=30).json()
                assert reply == {"success": False, "error": "Backup file not found"}, (route, bad)
        assert not (dash.data_folder / ".pending_restore").exists()
        assert admin.post(dash.url + "/api/system-backup/restore", json={}, timeout=30).json() == {
            "success": False, "error": "key not found: backup_name"}

        # Changes after the archive are undone by its restore.
        add_device(admin, dash, name="later", ip="192.0.2.99")
        reply = admin.post(dash.url + "/api/system-backup/restore", json={"backup_name": name}, timeout=30).json()
        assert reply == {"success": True, "message": "System restore scheduled. Please restart the Velmora service now.",
                         "backup_name": name, "requires_restart": True}
        assert (dash.data_folder / ".pending_restore").read_text() == name
    finally:
        dash.stop()

    dash = start_dashboard(program_data)
    try:
        assert "SYSTEM RESTORE COMPLETED" in dash.program.output
        names = [r[0] for r in db_rows(dash, "SELECT name FROM switches ORDER BY name")]
        assert names == [f"keep-{i}" for i in range(5)]
        admin = login(dash)
        assert admin.get(dash.url + "/api/network-devices", timeout=30).status_code == 200
        key = (dash.data_folder / "secret.key").read_bytes()
        stored_password = db_rows(dash, "SELECT password FROM switches WHERE name = 'keep-0'")[0][0]
        shutil.copy2(archive, tmp_path / name)
        assert admin.post(dash.url + "/api/system-backup/delete", json={"backup_name": name}, timeout=30).json() == {
            "success": True, "message": "Backup deleted successfully"}
        assert names_of(admin, dash) == []
    finally:
        dash.stop()

    # A replacement machine: only the archive and the marker; the restore brings the key too.
    fresh = tmp_path / "replacement"
    (fresh / "Velmora" / "Backups" / "system").mkdir(parents=True)
    shutil.copy2(tmp_path / name, fresh / "Velmora" / "Backups" / "system" / name)
    (fresh / "Velmora" / ".pending_restore").write_text(name)
    dash = start_dashboard(fresh)
    try:
        assert (dash.data_folder / "secret.key").read_bytes() == key
        assert db_rows(dash, "SELECT password FROM switches WHERE name = 'keep-0'")[0][0] == stored_password
        assert len(db_rows(dash, "SELECT id FROM switches")) == 5
    finally:
        dash.stop()


def test_listing_and_roles(dashboard, admin):
    folder = dashboard.data_folder / "Backups" / "system"
    folder.mkdir(parents=True)
    (folder / "old.ZIP").write_bytes(b"x")
    (folder / "a.zip").write_bytes(b"aa")
    (folder / "dir.zip").mkdir()
    (folder / "link.zip").symlink_to(dashboard.data_folder / "switches.db")
    assert names_of(admin, dashboard) == ["a.zip"]
    files = admin.get(dashboard.url + "/api/system-backup/databases", timeout=30).json()
    expected = [f for f in ("switches.db", "users.db", "admin_password.json", "admin_email.json")
                if (dashboard.data_folder / f).exists()]
    assert files["success"] and [f["name"] for f in files["databases"]] == expected and expected[:2] == ["switches.db", "users.db"]

    from inventory import signed_in_as
    operator = signed_in_as(dashboard, admin, "operator")
    for route, body in (("create", None), ("restore", {"backup_name": "a.zip"}), ("delete", {"backup_name": "a.zip"})):
        reply = operator.post(dashboard.url + f"/api/system-backup/{route}", json=body, timeout=30).json()
        assert reply["success"] is False, route
    assert (folder / "a.zip").exists() and not (dashboard.data_folder / ".pending_restore").exists()
    assert names_of(operator, dashboard) == ["a.zip"]  # reading is open to every signed-in user


def test_dialogs_answer_cancelled_without_a_desktop(dashboard, admin):
    folder = admin.post(dashboard.url + "/api/file-dialog/save-folder", json={"title": 'Pick "one"'}, timeout=30).json()
    assert folder == {"success": True, "cancelled": True, "path": ""}
    save = admin.post(dashboard.url + "/api/file-dialog/save-file", data=b"", timeout=30).json()
    assert save == {"success": True, "cancelled": True, "path": ""}
