"""Fixtures for the scheduled-backup tests: the backup-scheduler program and simulated
devices, each on its own loopback address so the inventory accepts them as distinct
devices. Profiles are written straight into switches.db (scheduler_helpers) so that they are
due at this very minute."""
import itertools

import pytest

from conftest_devices import device_settings
from harness import BIN, Program, base_env
from scheduler_helpers import FAST_INTERVAL, Scheduler
from ssh_device import SimulatedDevice, write_settings


@pytest.fixture
def start_scheduler(program_data, tmp_path):
    """`start_scheduler(dashboard_url=None, interval=FAST_INTERVAL)`: the program on the test's
    data folder, run from an empty folder (it would take a switches.db found there)."""
    started = []
    cwd = tmp_path / "scheduler-cwd"
    cwd.mkdir()

    def start(dashboard_url=None, interval=FAST_INTERVAL):
        extra = {"VELMORA_SCHEDULER_INTERVAL_SECONDS": interval}
        if dashboard_url:
            extra["VELMORA_DASHBOARD_URL"] = dashboard_url
        program = Program([str(BIN / "backup-scheduler")], base_env(program_data, **extra), cwd=str(cwd))
        started.append(program)
        return Scheduler(program, program_data / "Velmora")

    yield start
    for program in started:
        program.stop()


_hosts = itertools.count(2)


@pytest.fixture
def loopback_devices(tmp_path):
    """`loopback_devices(n)`: n SSH devices SIM-1.., each on its own 127.0.0.x address."""
    started = []
    folder = tmp_path / "loopback-devices"
    folder.mkdir()

    def make(count):
        devices = []
        for i in range(1, count + 1):
            path = folder / f"device-{len(started) + 1}.json"
            write_settings(path, **device_settings(hostname=f"SIM-{len(started) + 1}"))
            device = SimulatedDevice(path, host=f"127.0.0.{next(_hosts) % 250 + 2}").start()
            started.append(device)
            devices.append(device)
        return devices

    yield make
    for device in started:
        device.stop()
