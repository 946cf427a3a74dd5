"""The trap receiver on its own (build/tests/snmp-trap-receiver) over a fresh snmp.db, and
net-snmp's snmptrap/snmpinform as senders.

The program is copied into a folder of the test, so that snmp_config.json and the trap log
snmp_traps.log sit beside it as beside the dashboard; PROGRAMDATA is a temporary data folder
(email_config.json for mail tests); the port is a free UDP port (VELMORA_TRAP_PORT).
"""
import json
import os
import pathlib
import shutil
import socket
import sqlite3
import subprocess
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
RECEIVER = BUILD / "tests" / "snmp-trap-receiver"

LINK_DOWN, LINK_UP = "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.6.3.1.1.5.4"
COLD_START, AUTH_FAILURE = "1.3.6.1.6.3.1.1.5.1", "1.3.6.1.6.3.1.1.5.5"
ENGINE_ID = "0x80001f8804766c6d74726170"


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


class TrapReceiver:
    def __init__(self, folder, port=None):
        self.folder = folder
        self.bin = folder / "bin"
        self.bin.mkdir(parents=True, exist_ok=True)
        self.program = self.bin / "snmp-trap-receiver"
        shutil.copy2(RECEIVER, self.program)
        self.program_data = folder / "programdata"
        (self.program_data / "Velmora").mkdir(parents=True, exist_ok=True)
        self.db = folder / "snmp.db"
        self.port = port or free_udp_port()
        self.lines = []
        self._cond = threading.Condition()
        self.proc = None

    @property
    def log_file(self):
        return self.bin / "snmp_traps.log"

    def write_snmp_config(self, **config):
        (self.bin / "snmp_config.json").write_text(json.dumps(config))

    def write_email_config(self, **config):
        (self.program_data / "Velmora" / "email_config.json").write_text(json.dumps(config))

    def start(self):
        env = dict(os.environ, PROGRAMDATA=str(self.program_data), VELMORA_TRAP_PORT=str(self.port))
        self.proc = subprocess.Popen([str(self.program), "--db", str(self.db)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        threading.Thread(target=self._read, daemon=True).start()
        self.first_status = self._next_result(0)
        return self

    def _read(self):
        for raw in self.proc.stdout:
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()

    def _results(self):
        return [line for line in self.lines if line.startswith("RESULT ")]

    def _next_result(self, seen, timeout=20):
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self._results()) <= seen:
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.proc.poll() is not None:
                    raise AssertionError("no answer from the receiver:\n" + "\n".join(self.lines))
                self._cond.wait(min(remaining, 0.5))
            return json.loads(self._results()[seen][len("RESULT "):])

    def command(self, text):
        with self._cond:
            seen = len(self._results())
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()
        return self._next_result(seen)

    def status(self):
        return self.command("status")

    def wait_for(self, text, count=1, timeout=20):
        """Waits until `text` occurs in `count` log lines; returns those lines."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                hits = [line for line in self.lines if text in line]
                if len(hits) >= count:
                    return hits
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"{count} x {text!r} not seen:\n" + "\n".join(self.lines[-60:]))
                self._cond.wait(min(remaining, 0.5))

    def count(self, text):
        with self._cond:
            return sum(text in line for line in self.lines)

    def output(self):
        with self._cond:
            return "\n".join(self.lines)

    def barrier(self, timeout=30):
        """Returns once every datagram sent before it has been handled: one thread takes the
        datagrams in order, so when it begins this one (of a length no other test datagram
        has) the earlier ones are done."""
        self._barriers = getattr(self, "_barriers", 0) + 1
        size = 9000 + self._barriers
        self.send_raw(b"\x00" * size)
        self.wait_for(f"Received {size} bytes from", 1, timeout)

    def send_raw(self, data, source="127.0.0.1"):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((source, 0))
            s.sendto(data, ("127.0.0.1", self.port))

    def sql(self, query, params=()):
        with sqlite3.connect(self.db, timeout=10) as conn:
            rows = conn.execute(query, params).fetchall()
        return rows

    def add_device(self, name, ip, community="public", **v3):
        columns = {"name": name, "ip": ip, "snmp_community": community, "snmp_enabled": 1}
        if v3:
            columns.update(snmp_version="v3", **v3)
        keys = ", ".join(columns)
        marks = ", ".join("?" for _ in columns)
        with sqlite3.connect(self.db, timeout=10) as conn:
            cur = conn.execute(f"INSERT INTO snmp_devices ({keys}) VALUES ({marks})", tuple(columns.values()))
            return cur.lastrowid

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                self.proc.wait(timeout=20)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


def snmptrap(port, *args, version="2c", community="public", inform=False, v3=None, uptime="12345",
             trap_oid=LINK_DOWN, varbinds=(), clientaddr=None, check=True):
    """Sends one notification with net-snmp. `v3` is a dict of snmptrap's v3 options."""
    tool = "snmpinform" if inform else "snmptrap"
    argv = [tool, "-m", "", "-On", "-r", "0", "-t", "1"]
    if clientaddr:
        argv.append(f"--clientaddr={clientaddr}")
    if version == "3":
        argv += ["-v", "3"] + [str(a) for a in v3]
    else:
        argv += ["-v", version, "-c", community]
    argv.append(f"127.0.0.1:{port}")
    if version == "1":
        argv += list(args)
    else:
        argv += [uptime, trap_oid]
    for oid, kind, value in varbinds:
        argv += [oid, kind, str(value)]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=30)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def v3_options(user, level, auth=None, auth_pass="trapauth123", priv=None, priv_pass="trappriv123",
               engine=ENGINE_ID):
    opts = ["-e", engine, "-u", user, "-l", level]
    if auth:
        opts += ["-a", auth, "-A", auth_pass]
    if priv:
        opts += ["-x", priv, "-X", priv_pass]
    return opts
