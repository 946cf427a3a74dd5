"""Fixtures of the SNMP route tests: a net-snmp agent for the module, and a dashboard run
from its own program folder (snmp_config.json lives beside the program, so each test's
settings file stays its own)."""
import pathlib
import shutil
import socket
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "snmp"))
from snmpd_agent import SnmpdAgent  # noqa: E402

from harness import BIN, free_port, login, start_dashboard  # noqa: E402


@pytest.fixture(scope="session")
def agent(tmp_path_factory):
    a = SnmpdAgent(tmp_path_factory.mktemp("snmpd-routes")).start()
    yield a
    a.stop()


def installed_dashboard(tmp_path, program_data):
    """Starts a copy of the dashboard program with the build's static and bridge folders; its
    trap receiver listens on a free UDP port (dash.trap_port)."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    shutil.copy2(BIN / "dashboard", bin_dir / "dashboard")
    for folder in ("static", "python_bridge"):
        if (BIN / folder).exists():
            (bin_dir / folder).symlink_to(BIN / folder)
    trap_port = free_port(socket.SOCK_DGRAM)
    dash = start_dashboard(program_data, env_extra={"VELMORA_TRAP_PORT": trap_port}, bin_dir=bin_dir)
    dash.bin_dir = bin_dir
    dash.trap_port = trap_port
    return dash


@pytest.fixture
def snmp_dash(tmp_path, program_data):
    d = installed_dashboard(tmp_path, program_data)
    yield d
    d.stop()


@pytest.fixture
def admin_s(snmp_dash):
    return login(snmp_dash)
