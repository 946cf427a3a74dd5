"""snmpsim (`snmpsimd`) as a test peer serving small recordings written by the tests.

Each recording is a list of (oid, tag, value) rows in .snmprec form (tags: 2 INTEGER,
4 OCTET STRING, 4x OCTET STRING given in hex, 6 OBJECT IDENTIFIER, 64 IpAddress,
65 Counter32, 66 Gauge32, 67 TimeTicks, 70 Counter64). Version 2c reaches a recording by
its name as the community. Version 3 requests carry an empty context name, which snmpsim
maps to the recording named after the endpoint's transport id (1.3.6.1.6.1.1.<n>), so each
recording also gets an endpoint (port) of its own for version 3.
"""
import os
import secrets
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from snmpd_agent import free_udp_port, v2c_get_bytes

V3_USER = "simuser"


def _oid_key(oid):
    return tuple(int(x) for x in oid.strip(".").split("."))


class SnmpsimAgent:
    def __init__(self, recordings):
        self.recordings = recordings  # name -> [(oid, tag, value)]
        self.names = list(recordings)
        self.auth_password = "a-" + secrets.token_hex(8)
        self.priv_password = "p-" + secrets.token_hex(8)
        self.ports = {}
        self.proc = None
        # snmpsimd drops to "nobody" when started as root: the folder must be readable by it.
        self.root = tempfile.mkdtemp(prefix="snmpsim-")
        os.chmod(self.root, 0o755)
        self.data = os.path.join(self.root, "data")
        self.cache = os.path.join(self.root, "cache")
        os.mkdir(self.data, 0o755)
        os.mkdir(self.cache, 0o777)
        os.chmod(self.cache, 0o777)
        self.log = os.path.join(self.root, "snmpsimd.log")

    def _write(self, file_name, rows):
        lines = [f"{oid.strip('.')}|{tag}|{value}" for oid, tag, value in sorted(rows, key=lambda r: _oid_key(r[0]))]
        path = os.path.join(self.data, file_name + ".snmprec")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(path, 0o644)

    def start(self, timeout=30):
        for i, name in enumerate(self.names):
            self._write(name, self.recordings[name])
            self._write(f"1.3.6.1.6.1.1.{i}", self.recordings[name])
        for attempt in range(3):
            self.ports = {name: free_udp_port() for name in self.names}
            argv = ["snmpsimd", f"--data-dir={self.data}", f"--cache-dir={self.cache}",
                    f"--v3-user={V3_USER}", f"--v3-auth-key={self.auth_password}", "--v3-auth-proto=SHA",
                    f"--v3-priv-key={self.priv_password}", "--v3-priv-proto=AES",
                    f"--logging-method=file:{self.log}"]
            argv += [f"--agent-udpv4-endpoint=127.0.0.1:{self.ports[n]}" for n in self.names]
            if os.getuid() == 0:
                argv += ["--process-user=nobody", "--process-group=nogroup"]
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True)
            if self._wait_ready(timeout):
                return self
            self.stop()
        raise AssertionError("snmpsimd did not start:\n" + self._log_tail())

    def _log_tail(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return "(no log)"

    def _wait_ready(self, timeout):
        deadline = time.monotonic() + timeout
        name = self.names[0]
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(0.3)
            while time.monotonic() < deadline:
                if self.proc.poll() is not None:
                    return False
                s.sendto(v2c_get_bytes(name), ("127.0.0.1", self.ports[name]))
                try:
                    s.recvfrom(65535)
                    return True
                except (socket.timeout, ConnectionRefusedError):
                    continue
        return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def args(self, name, version):
        """snmp-query options that reach recording `name` with version "v2c" or "v3"."""
        if version == "v2c":
            return ["--port", self.ports[name], "-c", name]
        return ["--port", self.ports[name], "-v3", "-u", V3_USER, "-l", "authPriv", "-a", "SHA",
                "-A", self.auth_password, "-x", "AES", "-X", self.priv_password]
