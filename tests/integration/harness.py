"""Shared helpers for the black-box tests (imported as `harness`; fixtures live in conftest.py).

Every test runs the real programs from the build folder (VELMORA_BUILD_DIR, default
./build) with a temporary PROGRAMDATA and loopback high ports, against real peers.
Tests import helpers from here (`from harness import start_dashboard, login`), never
from a conftest: pytest keeps only one module named "conftest".
"""
import os
import pathlib
import signal
import socket
import subprocess
import threading
import time

import requests

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
BIN = BUILD / "bin"
PYTHON = "/usr/bin/python3"  # Debian's interpreter, with netmiko, paramiko and aiosmtpd


def free_port(kind=socket.SOCK_STREAM):
    """A port that is free right now on 127.0.0.1 for the given socket kind."""
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """A program of ours running in the background, its console captured line by line."""

    def __init__(self, argv, env, cwd=None):
        self.argv = argv
        self.lines = []
        self._cond = threading.Condition()
        self.proc = subprocess.Popen(
            argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._cond:
                self.lines.append(line)
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    @property
    def output(self):
        with self._cond:
            return "\n".join(self.lines)

    def wait_for_line(self, text, timeout=20):
        """Waits until a console line contains `text`; returns that line."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if text in line:
                        return line
                remaining = deadline - time.monotonic()
                if remaining <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError(
                        f"no line containing {text!r} within {timeout}s; output:\n" + "\n".join(self.lines[-80:]))
                self._cond.wait(min(remaining, 0.2))

    def signal(self, sig=signal.SIGINT):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)

    def wait(self, timeout=20):
        code = self.proc.wait(timeout)
        self._reader.join(5)
        return code

    def stop(self, timeout=10):
        if self.proc.poll() is None:
            self.signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        self._reader.join(5)
        return self.proc.returncode


def base_env(program_data, **extra):
    env = dict(os.environ)
    env["PROGRAMDATA"] = str(program_data)
    # The vendor-enrichment thread asks public web services by default; tests stay on loopback
    # (port 9 has no listener), unless a test names its own services.
    env.setdefault("VELMORA_MAC_LOOKUP_URLS", "https://127.0.0.1:9,https://127.0.0.1:9")
    # Each dashboard receives traps on a port of its own rather than the shared UDP 162.
    env.setdefault("VELMORA_TRAP_PORT", str(free_port(socket.SOCK_DGRAM)))
    env.update({k: str(v) for k, v in extra.items()})
    return env


def wait_for_http(url, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            requests.get(url, timeout=2, allow_redirects=False)
            return
        except requests.RequestException:
            time.sleep(0.1)
    raise AssertionError(f"{url} did not answer within {timeout}s")


class Dashboard:
    def __init__(self, program, port, data_folder):
        self.program = program
        self.port = port
        self.url = f"http://127.0.0.1:{port}"
        self.data_folder = data_folder

    def stop(self):
        return self.program.stop()


def start_dashboard(program_data, env_extra=None, bin_dir=BIN):
    port = free_port()
    env = base_env(program_data, VELMORA_HTTP_PORT=port, **(env_extra or {}))
    program = Program([str(bin_dir / "dashboard")], env)
    try:
        program.wait_for_line("Starting HTTP server...", timeout=60)
        wait_for_http(f"http://127.0.0.1:{port}/")
    except Exception:
        program.stop()
        raise
    return Dashboard(program, port, program_data / "Velmora")


ADMIN_PASSWORD = os.environ.get("VELMORA_ADMIN_DEFAULT_PASSWORD", "ParcelOtter5820#Zq")


def login(dash, username="admin", password=ADMIN_PASSWORD):
    """A requests.Session signed in to the dashboard (fails the test when sign-in fails)."""
    s = requests.Session()
    r = s.post(dash.url + "/api/login", json={"username": username, "password": password}, timeout=30)
    assert r.status_code == 200 and r.json()["success"], r.text
    return s
