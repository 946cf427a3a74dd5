"""Configuration backups end to end: the HTTP API starts them, the engine runs the bridge
script against simulated devices, and the files, history, progress and log rows tell the
outcome."""
import re
import time

from conftest_devices import SAMPLE_RUNNING
from harness import free_port
from inventory import add_device, db_rows
from jobs_api import backup_status, fake_interpreter, run_backup, start_backup, wait_backup

NEW_INTERFACE = "interface GigabitEthernet0/3\n description lab\n shutdown\n!\n"


def history(dash, device_id):
    return db_rows(dash, "SELECT id, status, running_config_status, running_config_file, startup_config_status, "
                         "startup_config_file, changes_detected, timestamp FROM backups WHERE switch_id = ? "
                         "ORDER BY id", (device_id,))


def progress_rows(dash, session_id):
    return db_rows(dash, "SELECT device_id, status, progress, current_stage, message, completed_at "
                         "FROM backup_progress WHERE session_id = ? ORDER BY device_id", (session_id,))


def test_first_unchanged_and_changed_backups(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="core/sw 1")
    started = start_backup(admin, d, [dev])
    assert list(started) == ["success", "backup_id", "message", "device_count", "devices_launched", "engine", "options"]
    assert started["backup_id"] == re.match(r"orv_ssh_\d+_ids_\d+", started["backup_id"]).group(0)
    assert started["backup_id"].endswith(f"_ids_{dev}")
    assert (started["device_count"], started["devices_launched"], started["engine"]) == (1, 1, "orv-ssh")
    assert started["options"] == {"running_config": True, "startup_config": False}
    status = wait_backup(admin, d, started["backup_id"])
    assert (status["total"], status["completed"], status["failed"], status["is_starting"]) == (1, 1, 0, False)
    assert status["devices"][0]["status"] == "completed" and status["devices"][0]["progress"] == 100

    [(bid, state, rstatus, rfile, sstatus, sfile, changes, stamp)] = history(d, dev)
    assert (state, rstatus, sstatus, sfile) == ("SUCCESS", "SUCCESS", "N/A", "")
    assert changes == "Initial backup - no previous configuration to compare"
    assert re.fullmatch(str(d.data_folder / "backups") + r"/core_sw_1_\d{8}_\d{6}_running-config\.txt", rfile), rfile
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", stamp)
    saved = open(rfile).read()
    assert "hostname R1" in saved and "interface GigabitEthernet0/2" in saved

    # The progress row of a completed device keeps the stage of its start.
    [(_, pstatus, pct, stage, message, completed_at)] = progress_rows(d, started["backup_id"])
    assert (pstatus, pct, stage, message, completed_at) == ("completed", 100, "init", "Backup completed successfully", None)
    stages = [r[0] for r in db_rows(d, "SELECT stage FROM backup_log WHERE session_id = ? ORDER BY id",
                                    (started["backup_id"],))]
    assert stages == ["init", "init", "prepare", "backup_running", "process", "save_db", "complete"]
    assert db_rows(d, "SELECT device_ip, device_name, success, packets_sent FROM ping_results") == [
        ("127.0.0.1", "core/sw 1", 1, 3)]
    assert db_rows(d, "SELECT last_backup IS NOT NULL FROM switches WHERE id = ?", (dev,)) == [(1,)]

    run_backup(admin, d, [dev])
    assert history(d, dev)[-1][6] == "No changes detected"

    sim_device.update(running_config=SAMPLE_RUNNING.format(hostname="R1").replace("!\nend\n", "!\n" + NEW_INTERFACE + "end\n"))
    run_backup(admin, d, [dev])
    summary = history(d, dev)[-1][6]
    assert summary.startswith("Changes: +3 lines added, -0 lines removed, ~0 sections modified\n\n+! Last configuration change at ")
    assert summary.endswith("+++ SECTION ADDED +++\n+ interface GigabitEthernet0/3\n+  description lab\n+  shutdown")
    assert len({row[3] for row in history(d, dev)}) == 3  # three files, none overwritten


def test_running_and_startup_and_neither(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    run_backup(admin, d, [dev], {"running_config": True, "startup_config": True})
    [(_, state, rstatus, rfile, sstatus, sfile, changes, _)] = history(d, dev)
    assert (state, rstatus, sstatus) == ("SUCCESS", "SUCCESS", "SUCCESS")
    assert sfile.endswith("_startup-config.txt") and "description office (saved)" in open(sfile).read()
    assert "description office (saved)" not in open(rfile).read()

    # Startup only: compared with the previous startup file.
    run_backup(admin, d, [dev], {"running_config": False, "startup_config": True})
    last = history(d, dev)[-1]
    assert (last[2], last[3], last[4], last[6]) == ("N/A", "", "SUCCESS", "No changes detected")

    # Neither: a FAILED row without files, and the device ends failed.
    sid, status = run_backup(admin, d, [dev], {"running_config": False})
    assert status["failed"] == 1
    last = history(d, dev)[-1]
    assert (last[1], last[2], last[3], last[4], last[5], last[6]) == ("FAILED", "N/A", "", "N/A", "", None)
    errors = db_rows(d, "SELECT level, stage, message FROM backup_log WHERE session_id = ? AND level = 'error' ORDER BY id", (sid,))
    assert errors == [("error", "no_files_saved", "No configuration files were saved"),
                      ("error", "failed", "No configuration files were saved")]


def failure_of(dash, admin, device_id, options=None):
    """Runs a backup that fails; returns (error text, the history row, progress row)."""
    sid, status = run_backup(admin, dash, [device_id], options)
    assert (status["completed"], status["failed"]) == (0, 1), status
    error = db_rows(dash, "SELECT message FROM backup_log WHERE session_id = ? AND stage = 'failed'", (sid,))[0][0]
    return error, history(dash, device_id)[-1], progress_rows(dash, sid)[0]


def test_failures_end_with_their_texts_and_a_failed_row(dashboard, admin, sim_fleet):
    d = dashboard
    [other, good] = sim_fleet(2)
    good.update(hostname="GOOD")
    wrong = add_device(admin, d, sim=other, name="wrong-pw", password="not-the-password")
    closed = add_device(admin, d, sim=good, name="closed", ip="127.0.0.100", port=free_port())

    error, row, prow = failure_of(d, admin, wrong)
    assert error.startswith("Failed to backup running-config: ") and "uthentication" in error
    assert row[1:6] == ("FAILED", "FAILED", "", "N/A", "")  # form B
    assert prow[1:4] == ("failed", 0, "error") and prow[5] is not None

    error, row, _ = failure_of(d, admin, closed)
    assert error.startswith("Failed to backup running-config: ") and len(error) > len("Failed to backup running-config: ")

    # A running configuration that was saved stays in the failure row when startup fails.
    dev = add_device(admin, d, sim=good, name="GOOD")
    good.update(startup_config="")
    error, row, _ = failure_of(d, admin, dev, {"running_config": True, "startup_config": True})
    assert error.startswith("Failed to backup startup-config: ")
    assert row[1] == "FAILED" and row[2] == "SUCCESS" and row[3].endswith("_running-config.txt") and row[4] == "FAILED"

    # A device id without a row.
    error, row, _ = failure_of(d, admin, 4242)
    assert error == "Device not found in database"
    assert row[1:6] == ("FAILED", "FAILED", "", "FAILED", "")  # form A


def test_script_replies(dashboard, admin, sim_device):
    d = dashboard
    dev = add_device(admin, d, sim=sim_device, name="R1")
    tiny = '{"success": true, "config": "' + "x" * 49 + '", "lines": 1}'
    fifty = '{"success": true, "config": "hostname R1\\n' + "!" * 38 + '", "lines": 2}'  # 50 characters
    with fake_interpreter(d, f"printf '%s\\n' '{tiny}'"):
        error, row, _ = failure_of(d, admin, dev)
    assert error == "Running-config is too small or empty"
    assert row[1:6] == ("FAILED", "FAILED", "", "N/A", "")
    with fake_interpreter(d, f"printf '%s\\n' '{fifty}'"):
        run_backup(admin, d, [dev])
    assert history(d, dev)[-1][1] == "SUCCESS"

    # Warning lines before the reply are fine; a "{" in them is not.
    with fake_interpreter(d, 'echo "UserWarning: old cipher"; exec /usr/bin/python3 "$@"'):
        run_backup(admin, d, [dev])
    assert history(d, dev)[-1][1] == "SUCCESS"
    with fake_interpreter(d, 'echo "warning {not json"; exec /usr/bin/python3 "$@"'):
        error, _, _ = failure_of(d, admin, dev)
    assert error.startswith("Failed to backup running-config: Failed to parse Python response: ")
    assert "\nOutput: warning {not json\n{" in error

    # A reply that says success without a configuration is a configuration too small.
    with fake_interpreter(d, "echo '{\"success\": true}'"):
        error, _, _ = failure_of(d, admin, dev)
    assert error == "Running-config is too small or empty"


def test_twenty_devices_in_one_session(dashboard, admin, sim_fleet):
    d = dashboard
    devices = sim_fleet(20)
    ids = [add_device(admin, d, sim=sim, name=f"SIM-{i:02d}") for i, sim in enumerate(devices, 1)]
    started = start_backup(admin, d, ids)
    assert started["device_count"] == 20
    sid = started["backup_id"]
    polls = 0
    deadline = time.monotonic() + 600
    while True:
        status = backup_status(admin, d, sid)
        polls += 1
        assert status.get("session_id") == sid and "success" not in status, status
        if status["total"] and not status["is_running"]:
            break
        assert time.monotonic() < deadline, status
        # One device at a time: never two running.
        assert sum(1 for x in status["devices"] if x["status"] == "running") <= 1
        time.sleep(0.2)
    assert (status["total"], status["completed"], status["failed"]) == (20, 20, 0)
    assert [x["device_id"] for x in status["devices"]] == sorted(ids)
    assert polls > 5
    assert db_rows(d, "SELECT COUNT(*) FROM backups WHERE status = 'SUCCESS'")[0][0] == 20
