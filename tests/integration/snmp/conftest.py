"""Fixtures of the SNMP tests: a net-snmp agent (snmpd) for the session, the engine's
command-line driver (snmp-probe, built beside the unit tests), and a silent UDP peer.

Later SNMP areas (device queries, poller, traps) reuse `snmpd`; its users, passwords and
static subtree are described in snmpd_agent.py.
"""
import json
import os
import pathlib
import socket
import subprocess
import sys
import threading

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from snmpd_agent import SnmpdAgent  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
PROBE = BUILD / "tests" / "snmp-probe"
QUERY = BUILD / "tests" / "snmp-query"


@pytest.fixture(scope="session")
def snmpd(tmp_path_factory):
    """A running snmpd on a loopback high port, stopped at the end of the session."""
    agent = SnmpdAgent(tmp_path_factory.mktemp("snmpd")).start()
    yield agent
    agent.stop()


def run_probe(*args, timeout=120):
    """Runs snmp-probe with the given arguments; returns (parsed JSON, stderr)."""
    if not PROBE.exists():
        pytest.fail(f"{PROBE} is missing: build the snmp_probe target")
    done = subprocess.run([str(PROBE), *map(str, args)], capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr


@pytest.fixture
def probe():
    return run_probe


def run_query(*args, timeout=180):
    """Runs snmp-query (the device queries' driver); returns (parsed JSON, console lines)."""
    if not QUERY.exists():
        pytest.fail(f"{QUERY} is missing: build the snmp_query target")
    done = subprocess.run([str(QUERY), *map(str, args)], capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr.splitlines()


@pytest.fixture
def query():
    return run_query


class SilentPeer:
    """A UDP socket that records every datagram and never answers."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.1)
        self.port = self.sock.getsockname()[1]
        self.datagrams = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                data, _ = self.sock.recvfrom(65535)
                self.datagrams.append(data)
            except socket.timeout:
                continue

    def close(self):
        self._stop.set()
        self._thread.join(5)
        self.sock.close()


@pytest.fixture
def silent_peer():
    peer = SilentPeer()
    yield peer
    peer.close()
