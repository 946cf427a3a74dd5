"""What the programs create in the data folder is for their owner and group only, whatever
umask they were started with."""
import os
import stat
import sys

import pytest

from conftest_devices import sim_device, sim_device_factory  # noqa: F401
from harness import login, start_dashboard
from inventory import add_device
from jobs_api import run_backup

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "syslog_receiver"))
from syslog_helpers import start_receiver  # noqa: E402


@pytest.fixture
def open_umask():
    previous = os.umask(0o022)
    yield
    os.umask(previous)


def world_readable(folder):
    """Paths under `folder` (itself included) that other users may read, write or enter."""
    found = []
    for root, dirs, files in os.walk(folder):
        for path in [root] + [os.path.join(root, f) for f in files]:
            if os.lstat(path).st_mode & stat.S_IRWXO:
                found.append((path, oct(os.lstat(path).st_mode & 0o777)))
    return found


def test_dashboard_and_receiver_create_no_file_for_other_users(open_umask, program_data, sim_device):
    dash = start_dashboard(program_data)
    try:
        admin = login(dash)
        dev = add_device(admin, dash, sim=sim_device, name="R1")
        _, status = run_backup(admin, dash, [dev])
        assert status["completed"] == 1, status
    finally:
        dash.stop()
    receiver = start_receiver(program_data)
    receiver.program.stop()
    folder = program_data / "Velmora"
    names = {p.name for p in folder.rglob("*")}
    assert {"switches.db", "users.db", "logs"} <= names, names
    assert any(n.endswith("_running-config.txt") for n in names), names
    assert world_readable(folder) == []
