"""Simulated network devices for the tests of backups, restores, batch runs and connection
tests (the simulator itself is tests/peers/ssh_device.py).

Use from any folder under tests/integration by importing the fixtures into its conftest.py:

    from conftest_devices import sim_device_factory, sim_device, sim_devices  # noqa: F401

    def test_x(sim_device):            # one SSH device, hostname R1, user admin
        sim_device.port, sim_device.username, sim_device.password, sim_device.enable_password
        sim_device.running_config       # what a later "show running-config" lists
        sim_device.update(running_config="...")   # change it between two backups

    def test_y(sim_device_factory):
        dev = sim_device_factory(protocol="telnet", enable_password=None, command_delay=0.5)

    def test_z(sim_devices):
        devices = sim_devices(20)       # SIM-01 .. SIM-20, each on its own port

Settings are the keys described at the top of ssh_device.py; `device_settings()` gives the
defaults used here. Every device is stopped when the test ends.
"""
import itertools
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "peers"))
from ssh_device import SimulatedDevice, write_settings  # noqa: E402

SAMPLE_RUNNING = """!
version 15.2
service timestamps log datetime msec
hostname {hostname}
!
enable secret 5 $1$mERr$hx5rVt7rPNoS4wqbXKX7m0
!
interface GigabitEthernet0/1
 description uplink to core
 switchport mode trunk
!
interface GigabitEthernet0/2
 description office
 switchport access vlan 20
 shutdown
!
ip domain-name example.net
logging host 192.0.2.10
!
banner motd ^C
Authorized access only
^C
!
line vty 0 4
 transport input ssh
 login local
!
end
"""

SAMPLE_STARTUP = SAMPLE_RUNNING.replace(" description office\n", " description office (saved)\n")


def device_settings(**overrides):
    """The settings of a test device: a small IOS-style switch in user mode with an enable
    password, whose saved configuration differs from the running one by one line."""
    hostname = overrides.get("hostname", "R1")
    settings = {
        "hostname": hostname,
        "username": "admin",
        "password": "Secr3t-pw",
        "enable_password": "En4ble-pw",
        "privileged_login": False,
        "running_config": SAMPLE_RUNNING.format(hostname=hostname),
        "startup_config": SAMPLE_STARTUP.format(hostname=hostname),
    }
    settings.update(overrides)
    return settings


@pytest.fixture
def sim_device_factory(tmp_path):
    """Starts devices: `factory(protocol="ssh", **settings)`; all stopped at the end."""
    started = []
    counter = itertools.count(1)
    folder = tmp_path / "devices"
    folder.mkdir()

    def factory(protocol="ssh", **settings):
        path = folder / f"device-{next(counter)}.json"
        write_settings(path, **device_settings(**settings))
        device = SimulatedDevice(path, protocol=protocol).start()
        started.append(device)
        return device

    yield factory
    for device in started:
        device.stop()


@pytest.fixture
def sim_device(sim_device_factory):
    """One SSH device with the default settings."""
    return sim_device_factory()


@pytest.fixture
def sim_devices(sim_device_factory):
    """`sim_devices(n, **settings)`: n devices named SIM-01, SIM-02, ..."""
    def make(count, protocol="ssh", **settings):
        return [sim_device_factory(protocol=protocol, hostname=f"SIM-{i:02d}", **settings)
                for i in range(1, count + 1)]
    return make
