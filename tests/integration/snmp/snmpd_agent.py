"""net-snmp's snmpd as a test peer, plus the net-snmp command-line tools as reference clients.

The agent runs in the foreground on 127.0.0.1 at a free UDP port with a throw-away
configuration and persistent directory. It knows:
- a random v2c community (read-only, loopback only);
- one v3 user per authentication protocol x privacy choice (see USERS), plus a
  noAuthNoPriv user, all with the same two passwords;
- a static subtree under STATIC_ROOT with scalars of several types and a 60-row table,
  whose values never change, for comparing our answers with the reference tools.

Used by the SNMP integration tests (conftest.py) and by bench/snmp.
"""
import os
import pathlib
import secrets
import signal
import socket
import subprocess
import time

AUTH_PROTOCOLS = ["MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"]
PRIV_PROTOCOLS = [None, "DES", "AES", "AES-192", "AES-256"]
AUTH_PASSWORD = "auth-Pass.2024"
PRIV_PASSWORD = "priv-Pass.2024"
NOAUTH_USER = "u_noauth"
STATIC_ROOT = "1.3.6.1.4.1.99999"
TABLE_ROWS = 60

# snmpd.conf spells the privacy protocols without the dash.
_CONF_PRIV = {"DES": "DES", "AES": "AES", "AES-192": "AES192", "AES-256": "AES256"}


def user_name(auth, priv):
    return "u_{}_{}".format(auth.replace("-", "").lower(), (priv or "nopriv").replace("-", "").lower())


USERS = [(auth, priv, user_name(auth, priv)) for auth in AUTH_PROTOCOLS for priv in PRIV_PROTOCOLS]


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def static_config_lines():
    lines = [
        f"override .{STATIC_ROOT}.1.1.0 integer -42",
        f'override .{STATIC_ROOT}.1.2.0 octet_str "hello world"',
        f"override .{STATIC_ROOT}.1.3.0 counter 4294967295",
        f"override .{STATIC_ROOT}.1.5.0 unsigned 7",
        f"override .{STATIC_ROOT}.1.6.0 timeticks 123456789",
        f"override .{STATIC_ROOT}.1.8.0 object_id .1.3.6.1.4.1.200.16384.4294967295",
        f'override .{STATIC_ROOT}.1.9.0 octet_str ""',
    ]
    for i in range(1, TABLE_ROWS + 1):
        lines.append(f'override .{STATIC_ROOT}.2.1.2.{i} octet_str "row-{i:03d} {"x" * (i % 7)}"')
        lines.append(f"override .{STATIC_ROOT}.2.1.3.{i} integer {i * 1000 - 30000}")
    return lines


def _encode_length(n):
    if n < 128:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def _tlv(tag, content):
    return bytes([tag]) + _encode_length(len(content)) + content


def v2c_get_bytes(community, request_id=1):
    """A version 2c GetRequest of sysUpTime.0, for the readiness probe."""
    varbind = _tlv(0x30, _tlv(0x06, bytes([0x2B, 6, 1, 2, 1, 1, 3, 0])) + b"\x05\x00")
    pdu = _tlv(0xA0, _tlv(0x02, bytes([request_id])) + b"\x02\x01\x00\x02\x01\x00" + _tlv(0x30, varbind))
    return _tlv(0x30, b"\x02\x01\x01" + _tlv(0x04, community.encode()) + pdu)


class SnmpdAgent:
    def __init__(self, workdir):
        self.workdir = pathlib.Path(workdir)
        self.workdir.mkdir(parents=True, exist_ok=True)
        self.persist = self.workdir / "persist"
        self.persist.mkdir(exist_ok=True)
        self.conf = self.workdir / "snmpd.conf"
        self.log = self.workdir / "snmpd.log"
        self.community = "c-" + secrets.token_hex(6)
        self.port = None
        self.proc = None

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def env(self):
        """Environment for snmpd and the net-snmp tools: no MIB files, our persistent dir."""
        env = dict(os.environ)
        env["MIBS"] = ""
        env["MIBDIRS"] = str(self.workdir / "no-mibs")
        env["SNMP_PERSISTENT_DIR"] = str(self.persist)
        env["SNMPCONFPATH"] = str(self.workdir / "no-conf")
        return env

    def _write_config(self):
        lines = [
            f"[snmp] persistentDir {self.persist}",
            f"rocommunity {self.community} 127.0.0.1",
            f"createUser {NOAUTH_USER}",
            f"rouser {NOAUTH_USER} noauth",
        ]
        for auth, priv, name in USERS:
            if priv:
                lines.append(f"createUser {name} {auth} {AUTH_PASSWORD} {_CONF_PRIV[priv]} {PRIV_PASSWORD}")
                lines.append(f"rouser {name} priv")
            else:
                lines.append(f"createUser {name} {auth} {AUTH_PASSWORD}")
                lines.append(f"rouser {name} auth")
        lines += static_config_lines()
        self.conf.write_text("\n".join(lines) + "\n")

    def start(self, timeout=20):
        self._write_config()
        last_error = None
        for _ in range(3):  # a free port can be taken between our check and snmpd's bind
            self.port = free_udp_port()
            log = open(self.log, "ab")
            self.proc = subprocess.Popen(
                ["snmpd", "-f", "-Lo", "-C", "-c", str(self.conf), "-p", str(self.workdir / "snmpd.pid"),
                 f"udp:127.0.0.1:{self.port}"],
                env=self.env(), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True)
            log.close()
            try:
                self._wait_ready(timeout)
                return self
            except AssertionError as e:
                last_error = e
                self.stop()
        raise last_error

    def _wait_ready(self, timeout):
        deadline = time.monotonic() + timeout
        request = v2c_get_bytes(self.community)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(0.2)
            while time.monotonic() < deadline:
                if self.proc.poll() is not None:
                    raise AssertionError("snmpd exited:\n" + self.log.read_text(errors="replace")[-3000:])
                s.sendto(request, ("127.0.0.1", self.port))
                try:
                    s.recvfrom(65535)
                    return
                except (socket.timeout, ConnectionRefusedError):
                    continue
        raise AssertionError(f"snmpd did not answer within {timeout}s:\n" + self.log.read_text(errors="replace")[-3000:])

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)

    # ---- reference clients -------------------------------------------------------------

    def v3_tool_args(self, auth=None, priv=None, user=None, auth_password=AUTH_PASSWORD, priv_password=PRIV_PASSWORD):
        """net-snmp tool options for a user; auth None means the noAuthNoPriv user."""
        if auth is None:
            return ["-v3", "-u", user or NOAUTH_USER, "-l", "noAuthNoPriv"]
        args = ["-v3", "-u", user or user_name(auth, priv), "-a", auth, "-A", auth_password]
        if priv:
            return args + ["-l", "authPriv", "-x", priv, "-X", priv_password]
        return args + ["-l", "authNoPriv"]

    def tool(self, program, args, timeout=60):
        """Runs a net-snmp tool with numeric, machine-readable output; returns stdout."""
        argv = [program, "-m", "", "-On", "-Ox", "-Ot", "-Oe", "-t", "3", "-r", "1"] + args
        done = subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed: {done.stderr}")
        return done.stdout


def parse_tool_output(text):
    """Parses `-On -Ox -Ot -Oe` output into [(oid, (kind, value))] comparable with snmp-probe."""
    entries = []
    for line in text.splitlines():
        if line.startswith("."):
            oid, _, value = line.partition(" = ")
            entries.append([oid[1:], value.rstrip()])
        elif entries and line.strip():
            entries[-1][1] += " " + line.strip()  # continuation of a long Hex-STRING
    return [(oid, _tool_value(value)) for oid, value in entries]


def _tool_value(value):
    if value == '""':
        return ("string", "")
    kind, sep, rest = value.partition(": ")
    if not sep:
        if value.isdigit():
            return ("ticks", int(value))
        exceptions = {"No Such Object available on this agent at this OID": "noSuchObject",
                      "No Such Instance currently exists at this OID": "noSuchInstance",
                      "No more variables left in this MIB View (It is past the end of the MIB tree)": "endOfMibView"}
        return ("exception", exceptions.get(value, value))
    if kind == "Hex-STRING":
        return ("string", rest.replace(" ", "").upper())
    if kind == "OID":
        return ("text", rest.lstrip("."))
    return ("text", rest)


def probe_value(varbind):
    """The same comparable form for one varbind printed by snmp-probe."""
    kind = varbind["kind"]
    if kind in ("svkString", "svkOpaque"):
        return ("string", varbind["hex"])
    if kind == "svkTimeTicks":
        return ("ticks", varbind["ticks"])
    if kind in ("svkNoSuchObject", "svkNoSuchInstance", "svkEndOfMibView"):
        return ("exception", varbind["text"])
    return ("text", varbind["text"])
