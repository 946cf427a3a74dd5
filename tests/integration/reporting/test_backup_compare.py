"""Change detail of a backup and the comparison of two backups, over real backups of the SSH
device simulator and fixture rows for the refusals."""
from inventory import add_device, db_execute, db_rows
from jobs_api import run_backup


def backups_of(dash, device):
    return db_rows(dash, "SELECT id, running_config_file, startup_config_file FROM backups WHERE switch_id = ? "
                         "ORDER BY id", (device,))


def test_change_detail_and_compare(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev])
    sim_device.update(running_config=sim_device.running_config
                      .replace(" description office\n", " description lab\n")
                      .replace("logging host 192.0.2.10\n", "logging host 192.0.2.10\nntp server 192.0.2.1\n"))
    run_backup(admin, d, [dev])
    (first, file1, _), (second, file2, _) = backups_of(d, dev)

    detail = admin.get(d.url + "/api/backup-changes-detail", params={"backupId": second}).json()
    assert list(detail) == ["success", "diff"] and detail["success"] is True
    by_header = {e["header"]: e for e in detail["diff"]}
    modified = by_header["interface GigabitEthernet0/2"]
    assert modified["type"] == "section-modified"
    assert modified["lines"][:3] == [{"type": "unchanged", "content": "interface GigabitEthernet0/2"},
                                     {"type": "removed", "content": " description office"},
                                     {"type": "added", "content": " description lab"}]
    assert by_header["ntp server 192.0.2.1"]["type"] == "section-added"
    assert by_header["hostname R1"]["type"] == "section-unchanged"
    assert [l["content"] for l in by_header["banner motd ^C"]["lines"]] == ["banner motd ^C", "Authorized access only", "^C", "!"]

    get = lambda **p: admin.get(d.url + "/api/backup-changes-detail", params=p).json()  # noqa: E731
    assert get() == {"success": False, "error": "Backup ID required"}
    assert get(backupId="0") == {"success": False, "error": "Backup ID required"}
    assert get(backupId="x1") == {"success": False, "error": "Invalid backup ID"}
    assert get(backupId="99999") == {"success": False, "error": "Backup not found"}
    assert get(backupId=str(first)) == {"success": False, "error": "No previous backup found for comparison"}
    # A failed run in between holds no files: the detail does not reach past it.
    db_execute(d, "INSERT INTO backups (id, switch_id, timestamp, status, running_config_file, startup_config_file) "
                  "VALUES (500, ?, datetime('now', 'localtime'), 'FAILED', '', '')", (dev,))
    db_execute(d, "INSERT INTO backups (id, switch_id, timestamp, status, running_config_file, startup_config_file) "
                  "VALUES (501, ?, datetime('now', 'localtime', '+1 seconds'), 'SUCCESS', ?, '')", (dev, file2))
    assert get(backupId="501") == {"success": False, "error": "Configuration files not found"}

    cmp = lambda **p: admin.get(d.url + "/api/backup-compare", params=p).json()  # noqa: E731
    doc = cmp(backup1_id=first, backup2_id=second)
    assert list(doc) == ["success", "device_name", "device_ip", "config_type", "backup1", "backup2", "diff_stats"]
    assert (doc["device_name"], doc["device_ip"], doc["config_type"]) == ("R1", "127.0.0.1", "running")
    assert list(doc["backup1"]) == ["id", "timestamp", "status", "content", "filename"]
    assert doc["backup1"]["content"] == open(file1).read() and doc["backup2"]["filename"] == file2.rsplit("/", 1)[1]
    # The files differ in two lines and gained one (the size line counts too).
    old, new = (set(t.strip() for t in open(f).read().split("\n")) - {""} for f in (file1, file2))
    assert (len(new - old), len(old - new)) == (3, 2)
    assert doc["diff_stats"] == {"added": 1, "removed": 0, "changed": 2,
                                 "total_old_lines": open(file1).read().count("\n") + 1,
                                 "total_new_lines": open(file2).read().count("\n") + 1}
    same = cmp(backup1_id=second, backup2_id=second)["diff_stats"]
    assert (same["added"], same["removed"], same["changed"]) == (0, 0, 0)
    assert cmp(backup1_id=first) == {"success": False, "error": "Missing backup IDs"}
    assert cmp(backup1_id=first, backup2_id="abc") == {"success": False, "error": "One or both backups not found"}
    assert cmp(backup1_id=first, backup2_id=second, config_type="startup") == {
        "success": False, "error": "Configuration files not found"}
    assert cmp(backup1_id=first, backup2_id=second, config_type="Startup")["success"] is True
    import os
    os.unlink(file1)
    assert cmp(backup1_id=first, backup2_id=second) == {"success": False, "error": "Backup 1 file not found: " + file1}
    # With the running file gone the detail falls back to the startup pair, which is missing too.
    assert get(backupId=str(second)) == {"success": False, "error": "Configuration files not found"}


def test_change_detail_file_choice(dashboard, admin, tmp_path):
    """Fixture rows: the running pair is used when both files exist, else the startup pair;
    a quote in a stored path is dropped before the file is looked for."""
    d = dashboard
    files = {}
    for name, text in {"old-run": "hostname A\nend\n", "new-run": "hostname B\nend\n",
                       "old-start": "hostname A\nntp server 1.1.1.1\n", "new-start": "hostname A\nntp server 2.2.2.2\n"}.items():
        files[name] = tmp_path / (name + ".cfg")
        files[name].write_text(text)
    db_execute(d, "INSERT INTO switches (id, name, ip, username, password) VALUES (70, 'fx', '192.0.2.70', 'u', 'p')")
    rows = [(700, "2026-01-01 10:00:00", str(files["old-run"]), str(files["old-start"])),
            (701, "2026-01-02 10:00:00", str(files["new-run"]).replace("new-run", "new'-run"), str(files["new-start"]))]
    for row in rows:
        db_execute(d, "INSERT INTO backups (id, switch_id, timestamp, status, running_config_file, startup_config_file) "
                      "VALUES (?, 70, ?, 'SUCCESS', ?, ?)", row)
    get = lambda i: admin.get(d.url + "/api/backup-changes-detail", params={"backupId": i}).json()  # noqa: E731
    diff = get(701)["diff"]
    assert [(e["type"], e["header"]) for e in diff] == [("section-added", "hostname B"), ("section-unchanged", "end"),
                                                         ("section-removed", "hostname A")]
    files["old-run"].unlink()
    diff = get(701)["diff"]
    assert [(e["type"], e["header"]) for e in diff] == [
        ("section-unchanged", "hostname A"), ("section-added", "ntp server 2.2.2.2"), ("section-removed", "ntp server 1.1.1.1")]
    # Backups of a deleted device are not found.
    db_execute(d, "DELETE FROM switches WHERE id = 70")
    assert get(701) == {"success": False, "error": "Backup not found"}
