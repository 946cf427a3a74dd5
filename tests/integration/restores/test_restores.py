"""Restores through the HTTP API against the SSH device simulator: full, to startup,
chosen sections and typed commands; history, refusals and failures."""
import os

from harness import free_port, login, start_dashboard
from inventory import add_device, db_execute, db_rows, signed_in_as, wait_until
from jobs_api import fake_interpreter, latest_backup, run_backup, start_restore, wait_restore


def restores(dash):
    return db_rows(dash, "SELECT session_id, device_id, device_name, device_ip, backup_id, restore_target, status, "
                         "error_message, performed_by FROM restores ORDER BY id")


def changed(config, old, new):
    assert old in config, old
    return config.replace(old, new)


def test_full_restore_brings_the_configuration_back(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev], {"running_config": True, "startup_config": True})
    bid, running_file, startup_file = latest_backup(d, dev)
    sim_device.update(running_config=changed(sim_device.running_config, " description office\n", " description moved\n"))

    started = start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running")
    assert list(started) == ["success", "session_id", "restore_id", "message", "device_id", "backup_id", "restore_target"]
    assert started["session_id"] == started["restore_id"] and started["session_id"].startswith("restore_")
    final = wait_restore(admin, d, started["session_id"])
    assert (final["status"], final["progress"], final["message"]) == (
        "completed", 100, "Configuration restored successfully to R1")
    assert list(final) == ["success", "session_id", "device_id", "backup_id", "restore_target", "status", "progress",
                           "message", "updated_at"]
    assert final["updated_at"][10] == "T"
    assert " description office\n" in sim_device.running_config
    assert " description moved\n" not in sim_device.running_config
    [row] = restores(d)
    assert row == (started["session_id"], dev, "R1", "127.0.0.1", bid, "running", "SUCCESS", None, "admin")
    assert db_rows(d, "SELECT level, stage, message FROM restore_log WHERE session_id = ? ORDER BY id",
                   (started["session_id"],)) == [("info", "init", "Starting Orv restore..."),
                                                 ("info", "running", "Restore thread started...")]

    # To startup: the requested target reaches the script, which saves the result, and the
    # history records it; the user who asked is recorded too.
    operator = signed_in_as(d, admin, "operator", "ops1")
    sim_device.update(startup_config="")
    started = start_restore(operator, d, device_id=dev, backup_id=bid, restore_target="startup")
    assert wait_restore(operator, d, started["session_id"])["status"] == "completed"
    assert " description office (saved)\n" in sim_device.startup_config
    assert restores(d)[-1][5:] == ("startup", "SUCCESS", None, "ops1")


def test_smart_and_custom_restores(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev])
    bid, _, _ = latest_backup(d, dev)
    config = changed(sim_device.running_config, " description office\n", " description moved\n")
    sim_device.update(running_config=changed(config, "logging host 192.0.2.10\n", "logging host 192.0.2.99\n"))
    temp = d.data_folder / "temp"

    # Only the chosen section goes back; the other change stays.
    started = start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running", smart_restore=True,
                            selected_sections=["interface GigabitEthernet0/2"])
    assert wait_restore(admin, d, started["session_id"])["status"] == "completed"
    assert " description office\n" in sim_device.running_config
    assert "logging host 192.0.2.99" in sim_device.running_config
    [smart] = [p for p in os.listdir(temp) if p.startswith("smart_restore_")]
    assert (temp / smart).read_text() == (
        "interface GigabitEthernet0/2\n description office\n switchport access vlan 20\n shutdown\n!\n")

    assert start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running", smart_restore=True,
                         selected_sections=["interface Gi9/9"]) == {
        "success": False, "error": "No sections selected for restore"}
    assert len([p for p in os.listdir(temp) if p.startswith("smart_restore_")]) == 1

    custom = "interface Loopback0\n description typed by hand\n"
    started = start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running", custom_commands=custom,
                            smart_restore=True, selected_sections=["interface Gi9/9"])
    assert wait_restore(admin, d, started["session_id"])["status"] == "completed"
    assert "interface Loopback0\n description typed by hand\n" in sim_device.running_config
    [typed] = [p for p in os.listdir(temp) if p.startswith("custom_restore_")]
    assert (temp / typed).read_text() == custom


def test_refusals(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev])
    bid, _, _ = latest_backup(d, dev)
    cases = [
        ({"device_id": dev, "backup_id": bid}, "Missing required parameters"),
        ({"device_id": 999, "backup_id": bid, "restore_target": "running"}, "Device not found"),
        ({"device_id": dev, "backup_id": 999, "restore_target": "running"}, "Backup not found"),
        ({"device_id": dev, "backup_id": bid, "restore_target": "startup"},
         "Configuration file not found for restore target"),
        ({"device_id": dev, "backup_id": bid, "restore_target": "flash"},
         "Invalid restore target: 'flash' (running or startup)"),
    ]
    for body, error in cases:
        assert start_restore(admin, d, **body) == {"success": False, "error": error}, body
    viewer = signed_in_as(d, admin, "viewer")
    assert start_restore(viewer, d, device_id=dev, backup_id=bid, restore_target="running") == {
        "success": False, "error": "You have read-only access"}

    # An engine that cannot record its start: the route's own row ends failed, not
    # "initializing" for the poll for ever.
    db_execute(d, "CREATE TRIGGER refuse_start BEFORE INSERT ON restore_progress WHEN NEW.status = 'running' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    refused = start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running")
    assert refused == {"success": False, "error": "Failed to start restore operation"}
    assert db_rows(d, "SELECT status, message FROM restore_progress ORDER BY id DESC LIMIT 1") == [
        ("failed", "Failed to start restore operation")]
    db_execute(d, "DROP TRIGGER refuse_start")

    # A stored file that has gone: the progress row says why.
    db_execute(d, "UPDATE backups SET running_config_file = '/nonexistent/x.txt' WHERE id = ?", (bid,))
    refused = start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running")
    assert refused == {"success": False, "error": "Config file not found: /nonexistent/x.txt"}
    assert db_rows(d, "SELECT status, message FROM restore_progress ORDER BY id DESC LIMIT 1") == [
        ("failed", "Config file not found: /nonexistent/x.txt")]

    unknown = admin.get(d.url + "/api/restore/progress/restore_1", timeout=30).json()
    assert unknown == {"success": True, "session_id": "restore_1", "status": "initializing", "progress": 0,
                       "message": "Restore initiated, waiting for Python script..."}


def test_failures_are_recorded_and_mailed(dashboard, admin, sim_fleet, mail_sink):
    d = dashboard
    [sim] = sim_fleet(1, hostname="R1")
    dev = add_device(admin, d, sim=sim, name="R1")
    run_backup(admin, d, [dev])
    mail_sink.messages.clear()
    bid, _, _ = latest_backup(d, dev)

    db_execute(d, "UPDATE switches SET password = 'wrong' WHERE id = ?", (dev,))
    final = wait_restore(admin, d, start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running")["session_id"])
    assert final["status"] == "failed" and final["progress"] == 0 and "uthentication" in final["message"]
    row = restores(d)[-1]
    assert row[6] == "FAILED" and row[7] == final["message"]
    wait_until(lambda: mail_sink.messages, timeout=60, message="the restore failure mail")
    assert mail_sink.messages[0]["Subject"] == "Velmora - Restore FAILED - R1"

    db_execute(d, "UPDATE switches SET ip = '127.0.0.200', port = ? WHERE id = ?", (free_port(), dev))
    final = wait_restore(admin, d, start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running")["session_id"])
    assert final["status"] == "failed" and final["message"]

    # A reply without "message" is not understood.
    with fake_interpreter(d, "printf '%s\\n' '{\"success\": true}'"):
        final = wait_restore(admin, d, start_restore(admin, d, device_id=dev, backup_id=bid,
                                                     restore_target="running")["session_id"])
    assert final["status"] == "failed"
    assert final["message"].startswith("Failed to parse Python response: ")


def test_restore_sessions_are_distinct_and_history_survives_a_restart(program_data, sim_device):
    d = start_dashboard(program_data)
    try:
        admin = login(d)
        dev = add_device(admin, d, sim=sim_device, name="R1")
        run_backup(admin, d, [dev])
        bid, _, _ = latest_backup(d, dev)
        first = start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running")
        second = start_restore(admin, d, device_id=dev, backup_id=bid, restore_target="running")
        assert first["session_id"] != second["session_id"]
        for started in (first, second):
            assert wait_restore(admin, d, started["session_id"])["status"] == "completed"
        assert len(restores(d)) == 2
    finally:
        d.stop()
    d = start_dashboard(program_data)
    try:
        assert sorted(r[0] for r in restores(d)) == sorted([first["session_id"], second["session_id"]])
    finally:
        d.stop()
