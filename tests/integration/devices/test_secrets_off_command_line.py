"""Device passwords never appear on a bridge script's command line, which every local user
can read in /proc/<pid>/cmdline while the script runs."""
import pathlib
import threading

from inventory import add_device
from jobs_api import run_backup


def script_command_lines(parent, stop, seen):
    """Collects the command lines of the bridge scripts `parent` runs until `stop` is set."""
    while not stop.is_set():
        for proc in pathlib.Path("/proc").iterdir():
            if not proc.name.isdigit():
                continue
            try:
                line = (proc / "cmdline").read_bytes()
                stat = (proc / "stat").read_text()
            except OSError:
                continue
            # "pid (name) state ppid ...": the name may hold blanks, so split after it.
            if b"netmiko_" in line and int(stat.rsplit(")", 1)[1].split()[1]) == parent:
                seen.add(line)


def test_the_passwords_of_a_connection_test_and_a_backup_are_not_on_the_command_line(
        dashboard, admin, sim_device_factory):
    # A slow login keeps each script running long enough to be seen.
    sim = sim_device_factory(login_delay=1.5, password="Pass-word-41", enable_password="Enable-secret-7")
    device = add_device(admin, dashboard, sim=sim, name="R1")
    seen = set()
    stop = threading.Event()
    watcher = threading.Thread(target=script_command_lines, args=(dashboard.program.proc.pid, stop, seen), daemon=True)
    watcher.start()
    try:
        tested = admin.post(dashboard.url + "/api/network-devices/test-connection", timeout=90, json={
            "ip": "127.0.0.1", "port": sim.port, "username": sim.username, "password": sim.password,
            "enable_password": sim.enable_password, "device_type": "cisco_ios"}).json()
        _, status = run_backup(admin, dashboard, [device])
    finally:
        stop.set()
        watcher.join(10)
    assert tested["success"] is True, tested
    assert status["completed"] == 1, status
    assert any(b"netmiko_connect.py" in line for line in seen)
    assert any(b"netmiko_backup.py" in line for line in seen)
    for line in seen:
        assert b"Pass-word-41" not in line and b"Enable-secret-7" not in line, line
        assert b"--password" not in line
