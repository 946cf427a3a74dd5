"""Jobs a killed dashboard left unfinished are recorded as failed at the next start, and
their sessions no longer answer as running or starting."""
import signal
import time

from harness import login, start_dashboard
from inventory import add_device, db_rows, wait_until
from jobs_api import backup_status, sim_fleet, start_backup  # noqa: F401

INTERRUPTED = "Interrupted: the server restarted before the backup finished"


def test_backup_and_batch_cut_by_kill_9_are_recorded_as_failed_after_the_restart(program_data, sim_fleet):
    # Logins slow enough that every job is still talking to its device at the kill.
    sims = sim_fleet(3, login_delay=20)
    dash = start_dashboard(program_data)
    try:
        admin = login(dash)
        devices = [add_device(admin, dash, sim=sim, name=f"R{i}") for i, sim in enumerate(sims)]
        backup = start_backup(admin, dash, devices[:2])
        assert backup["success"], backup
        batch = admin.post(dash.url + "/api/batch-execute", timeout=30,
                           json={"device_id": devices[2], "commands": ["show clock"]}).json()
        assert batch["success"], batch

        # The session backs its devices up one after the other: one running, one waiting;
        # both are left unfinished.
        def under_way():
            rows = db_rows(dash, "SELECT COUNT(*) FROM backup_progress WHERE status IN ('running', 'pending')")[0][0]
            batch_rows = db_rows(dash, "SELECT message FROM batch_progress")
            return rows == 2 and batch_rows and batch_rows[0][0] == "Executing commands..."
        wait_until(under_way, timeout=30, message="both jobs to be under way")
        dash.program.signal(signal.SIGKILL)
        dash.program.wait(10)
    finally:
        dash.stop()

    dash = start_dashboard(program_data)
    try:
        admin = login(dash)
        assert "Interrupted by the last stop, recorded as failed: 2 device backup(s), 0 restore(s), 1 batch run(s)" \
            in dash.program.output
        history = db_rows(dash, "SELECT switch_id, status, failure_reason FROM backups ORDER BY switch_id")
        assert history == [(devices[0], "FAILED", INTERRUPTED), (devices[1], "FAILED", INTERRUPTED)]
        status = backup_status(admin, dash, backup["backup_id"])
        assert (status["total"], status["is_running"], status["is_starting"]) == (0, False, False), status
        # A session begun now whose rows are not written yet is still starting.
        fresh = f"orv_ssh_{int(time.time()) + 1}_ids_{devices[0]}"
        assert backup_status(admin, dash, fresh)["is_starting"] is True
        batch_reply = admin.get(f"{dash.url}/api/batch-status/{batch['session_id']}/{devices[2]}", timeout=30).json()
        assert (batch_reply["status"], batch_reply["message"]) == ("failed", "Interrupted: the server restarted")
    finally:
        dash.stop()
    dash = start_dashboard(program_data)  # a second start records nothing again
    try:
        assert "Interrupted by the last stop" not in dash.program.output
        assert len(db_rows(dash, "SELECT id FROM backups")) == 2
    finally:
        dash.stop()
