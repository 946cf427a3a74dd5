"""POST /api/restore/compare: a stored configuration against the one the device runs."""
from inventory import add_device, db_execute
from jobs_api import fake_interpreter, latest_backup, run_backup


def compare(admin, dash, **body):
    return admin.post(dash.url + "/api/restore/compare", json=body, timeout=120).json()


def test_compare_with_the_live_configuration(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev], {"running_config": True, "startup_config": True})
    bid, running_file, _ = latest_backup(d, dev)

    same = compare(admin, d, device_id=dev, backup_id=bid, config_type="running")
    assert list(same) == ["success", "differences", "summary", "deviceName", "deviceIp", "configType",
                          "current_config", "backup_config"]
    assert same["summary"] == {"added": 0, "modified": 0, "removed": 0, "unchanged": 0, "total": 0}
    assert (same["deviceName"], same["deviceIp"], same["configType"]) == ("R1", "127.0.0.1", "running")
    assert same["backup_config"] == open(running_file).read()

    # Lines in another order are no difference; a changed line is one to add and one to remove.
    lines = sim_device.running_config.split("\n")
    sim_device.update(running_config="\n".join([lines[0], lines[2], lines[1]] + lines[3:]))
    assert compare(admin, d, device_id=dev, backup_id=bid, config_type="running")["summary"]["total"] == 0
    sim_device.update(running_config=sim_device.running_config.replace("logging host 192.0.2.10", "logging host 192.0.2.11"))
    summary = compare(admin, d, device_id=dev, backup_id=bid, config_type="running")["summary"]
    assert (summary["added"], summary["removed"], summary["total"]) == (1, 1, 2)

    startup = compare(admin, d, device_id=dev, backup_id=bid, config_type="startup")
    assert startup["success"] and "description office (saved)" in startup["current_config"]


def test_compare_failures(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev])
    bid, _, _ = latest_backup(d, dev)
    assert compare(admin, d, device_id=dev, backup_id=bid) == {"success": False, "error": "Missing required parameters"}
    assert compare(admin, d, device_id=99, backup_id=bid, config_type="running") == {"success": False, "error": "Device not found"}
    assert compare(admin, d, device_id=dev, backup_id=99, config_type="running") == {"success": False, "error": "Backup not found"}
    assert compare(admin, d, device_id=dev, backup_id=bid, config_type="startup") == {
        "success": False, "error": "Backup file not found"}

    # The live fetch reads the whole output: a warning first makes it unreadable; a script
    # that exits with an error code fails even when its reply is fine.
    with fake_interpreter(d, 'echo "UserWarning: old cipher"; exec /usr/bin/python3 "$@"'):
        warned = compare(admin, d, device_id=dev, backup_id=bid, config_type="running")
    assert warned["error"].startswith("Failed to retrieve current config: Failed to parse response: ")
    with fake_interpreter(d, "printf '%s\\n' '{\"success\": true, \"config\": \"hostname R1\\\\n\", \"lines\": 1}'; exit 1"):
        assert compare(admin, d, device_id=dev, backup_id=bid, config_type="running") == {
            "success": False, "error": "Failed to retrieve current config: Failed to execute Netmiko script (exit code: 1)"}
    db_execute(d, "UPDATE switches SET password = 'wrong' WHERE id = ?", (dev,))
    wrong = compare(admin, d, device_id=dev, backup_id=bid, config_type="running")
    assert wrong["success"] is False and wrong["error"].startswith("Failed to retrieve current config: ")
