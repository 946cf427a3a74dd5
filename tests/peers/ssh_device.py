#!/usr/bin/python3
"""Simulated network device with an IOS-style command line, over SSH (paramiko) or telnet.

The test peer of the bridge scripts and of the dashboard's backups, restores and batch
runs. One `SimulatedDevice` listens on one loopback port; a test starts as many as it needs
(each has its own thread and settings file). Run as a script it serves one device per
--config and prints each chosen port on its own line:

    /usr/bin/python3 tests/peers/ssh_device.py --config dev.json --port 0 [--protocol telnet]

Settings file (JSON, written by the test, read again for every login and every command, so
a test may change it between two backups). Keys, all optional:
    hostname            prompt name (default "Switch")
    username, password  the one account; password authentication only (default admin/admin)
    enable_password     answer to "enable"'s "Password:" (asked up to three times, then
                        "% Bad secrets"); null means "% No password set"
    privileged_login    true: the session starts at NAME# instead of NAME>
    running_config      the running configuration as "show running-config" lists it after
                        its "Building configuration..." and "Current configuration" lines
    startup_config      the saved configuration; "" means "startup-config is not present";
                        missing means a copy of running_config
    banner              text shown after login, before the first prompt
    command_delay       seconds to wait before answering each command
    login_delay         seconds to wait before the first prompt
    version_text        what "show version" prints (a plain default otherwise)
    commands            {"command line": "canned output"} extra commands of both exec modes
    rejected_config_lines  regular expressions; configuration lines matching one are refused
                        with "% Invalid input detected at '^' marker."
Behaviours of other makes and models (fixed for a login when it starts):
    enable_prompt_inline  true: no line break after the hidden enable password, so the
                        prompt follows on the same line ("Password: R1#")
    prompt_suffix       text after every prompt (" ": "R1# ")
    chunk_delay         seconds before each piece of output; every write is cut into pieces
                        anywhere, mid-line too (a prompt comes as "R", then "1#")
    ignore_terminal_length  true: "terminal length 0" is taken but output still pauses at
                        " --More-- " every 23 lines
The simulator writes back running_config, startup_config and hostname (only these keys)
whenever a session changes them; the other keys stay as the test wrote them.

Commands (unique abbreviations accepted, as on IOS): enable, disable, exit, logout, quit,
terminal length N (default 24: longer output pauses at " --More-- "), terminal width N,
show version, show clock, show running-config [| include|exclude|begin|section RE],
show startup-config, configure terminal, copy running-config startup-config (asks
"Destination filename [startup-config]?"), write memory, plus the settings' commands; in
configuration mode also "do COMMAND". Telnet logins ask "Username:" and "Password:".
Anything else is answered with the caret line and "% Invalid input detected at '^' marker.".

How configuration-mode lines change the running configuration (a simple, predictable merge):
  * A line that opens a section (interface, router, line, vlan, ip access-list, class-map,
    policy-map, route-map, key chain, ip dhcp pool, archive, ...; or the header of an
    existing section that has indented lines) enters that sub-mode, NAME(config-if)# etc.,
    creating the section at the end (before "end") when it is missing; its lines are kept.
  * In a sub-mode, an indented line always belongs to the section. An unindented line leaves
    the sub-mode when it opens another section or starts with a top-level keyword (hostname,
    logging, snmp-server, ntp, username, ip route, ip domain-name, ...); otherwise it belongs
    to the section too. "exit" goes back to NAME(config)#, "end" or Ctrl-Z to NAME#.
  * "no X" removes the lines equal to X or starting with "X " (at the top level: the section
    whose header is X as well). A line already present changes nothing.
  * "banner KIND D..." whose delimiter D does not close on the same line takes the lines
    that follow, without prompts, up to the one holding D; the banner is stored as typed,
    replacing an earlier banner of that kind.
  * A line with a single-valued key (hostname, ip domain-name, enable secret, banner motd, ...;
    in sections description, ip address, switchport mode, speed, duplex, mtu, ...) replaces
    the line with the same key; any other new line is appended (top-level lines before "end").
"""
import argparse
import json
import logging
import os
import signal
import socket
import sys
import threading
import time

import paramiko

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ios_cli import CliSession, SessionClosed  # noqa: E402

logging.getLogger("paramiko").addHandler(logging.NullHandler())

DEFAULT_SETTINGS = {
    "hostname": "Switch",
    "username": "admin",
    "password": "admin",
    "enable_password": None,
    "privileged_login": False,
    "running_config": "!\nversion 15.2\nhostname Switch\n!\nend\n",
    "banner": None,
    "command_delay": 0,
    "login_delay": 0,
    "version_text": None,
    "commands": {},
    "rejected_config_lines": [],
}
IDLE_TIMEOUT = 300  # seconds without a key before a session is dropped, as exec-timeout does

_host_key = None
_host_key_lock = threading.Lock()


def host_key():
    """One throw-away host key per process (ECDSA: generated in milliseconds)."""
    global _host_key
    with _host_key_lock:
        if _host_key is None:
            _host_key = paramiko.ECDSAKey.generate()
        return _host_key


class SimulatedDevice:
    """One device on one port. `start()` returns self; `stop()` ends every session."""

    def __init__(self, config_path, host="127.0.0.1", port=0, protocol="ssh"):
        if protocol not in ("ssh", "telnet"):
            raise ValueError("protocol must be ssh or telnet")
        self.config_path = str(config_path)
        self.host = host
        self.port = port
        self.protocol = protocol
        self.logins = 0  # successful logins, for tests that count sessions
        self._lock = threading.RLock()
        self._stop = threading.Event()
        self._sock = None
        self._acceptor = None
        self._closers = set()

    # ---- settings file -------------------------------------------------------------
    def settings(self):
        with self._lock:
            with open(self.config_path, encoding="utf-8") as f:
                stored = json.load(f)
        merged = dict(DEFAULT_SETTINGS)
        merged.update(stored)
        if "startup_config" not in stored:
            merged["startup_config"] = merged["running_config"]
        return merged

    def update(self, **changes):
        """Changes keys of the settings file (read, change, replace atomically)."""
        with self._lock:
            try:
                with open(self.config_path, encoding="utf-8") as f:
                    stored = json.load(f)
            except FileNotFoundError:
                stored = {}
            if "startup_config" not in stored and "startup_config" not in changes \
                    and "running_config" in changes:
                # Freeze the implicit startup copy before the running text changes.
                stored["startup_config"] = stored.get("running_config",
                                                      DEFAULT_SETTINGS["running_config"])
            stored.update(changes)
            tmp = self.config_path + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(stored, f, indent=2)
            os.replace(tmp, self.config_path)

    @property
    def hostname(self):
        return self.settings()["hostname"]

    @property
    def username(self):
        return self.settings()["username"]

    @property
    def password(self):
        return self.settings()["password"]

    @property
    def enable_password(self):
        return self.settings()["enable_password"]

    @property
    def running_config(self):
        return self.settings()["running_config"]

    @property
    def startup_config(self):
        return self.settings()["startup_config"]

    # ---- listening -----------------------------------------------------------------
    def start(self):
        self.settings()  # a broken settings file fails here, not in a session thread
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind((self.host, self.port))
        self._sock.listen(64)
        self._sock.settimeout(0.2)
        self.port = self._sock.getsockname()[1]
        self._acceptor = threading.Thread(target=self._accept_loop, daemon=True,
                                          name=f"device-{self.port}")
        self._acceptor.start()
        return self

    def stop(self):
        self._stop.set()
        if self._sock is not None:
            # close() alone leaves the socket listening while the accept loop sits in
            # accept(): a connection made just after stop() was accepted and dropped instead
            # of refused. shutdown() stops the listening at once and wakes the loop.
            try:
                self._sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._acceptor.join(5)
            self._sock.close()
        with self._lock:
            closers = list(self._closers)
        for close in closers:
            try:
                close()
            except Exception:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _accept_loop(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.settimeout(None)
            # Without it every answer written in two pieces waits for a delayed ACK (40 ms).
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            serve = self._serve_ssh if self.protocol == "ssh" else self._serve_telnet
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    def _track(self, close):
        with self._lock:
            self._closers.add(close)
        if self._stop.is_set():
            close()

    def _untrack(self, close):
        with self._lock:
            self._closers.discard(close)

    def _serve_ssh(self, conn):
        transport = paramiko.Transport(conn)
        self._track(transport.close)
        try:
            transport.add_server_key(host_key())
            server = _SshServer(self)
            transport.start_server(server=server)
            chan = None
            deadline = time.monotonic() + 30
            while chan is None and transport.is_active() and not self._stop.is_set() \
                    and time.monotonic() < deadline:
                chan = transport.accept(0.5)
            if chan is None or not server.shell.wait(10):
                return
            chan.settimeout(IDLE_TIMEOUT)
            with self._lock:
                self.logins += 1
            CliSession(self, _SshIo(chan)).run()
        except (paramiko.SSHException, EOFError, OSError, SessionClosed, socket.timeout):
            pass
        finally:
            transport.close()
            self._untrack(transport.close)

    def _serve_telnet(self, conn):
        conn.settimeout(IDLE_TIMEOUT)
        io = _TelnetIo(conn)
        self._track(io.close)
        try:
            session = CliSession(self, io)
            if session.telnet_login():
                with self._lock:
                    self.logins += 1
                session.run()
        except (SessionClosed, OSError, socket.timeout):
            pass
        finally:
            io.close()
            self._untrack(io.close)


class _SshServer(paramiko.ServerInterface):
    def __init__(self, device):
        self.device = device
        self.shell = threading.Event()

    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        s = self.device.settings()
        if username == s["username"] and password == s["password"]:
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_pty_request(self, *args):
        return True

    def check_channel_window_change_request(self, *args):
        return True

    def check_channel_shell_request(self, channel):
        self.shell.set()
        return True


class _SshIo:
    def __init__(self, chan):
        self.chan = chan

    def recv(self):
        data = self.chan.recv(4096)
        if not data:
            raise SessionClosed()
        return data

    def send(self, data):
        self.chan.sendall(data)

    def close(self):
        self.chan.close()


class _TelnetIo:
    """Raw socket with telnet commands (IAC ...) dropped from the input; no negotiation."""

    IAC, SB, SE = 255, 250, 240

    def __init__(self, sock):
        self.sock = sock
        self._state = 0  # 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB

    def recv(self):
        data = self.sock.recv(4096)
        if not data:
            raise SessionClosed()
        out = bytearray()
        for b in data:
            if self._state == 0:
                if b == self.IAC:
                    self._state = 1
                else:
                    out.append(b)
            elif self._state == 1:
                if b == self.IAC:
                    out.append(b)
                    self._state = 0
                elif b == self.SB:
                    self._state = 3
                elif 251 <= b <= 254:  # WILL WONT DO DONT take an option byte
                    self._state = 2
                else:
                    self._state = 0
            elif self._state == 2:
                self._state = 0
            elif self._state == 3:
                self._state = 4 if b == self.IAC else 3
            else:
                self._state = 0 if b == self.SE else 3
        return bytes(out)

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def write_settings(path, **settings):
    """Writes a settings file whole (atomically: a running device never reads half of it);
    returns its path as text."""
    tmp = str(path) + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(settings, f, indent=2)
    os.replace(tmp, path)
    return str(path)


def start_device(config_path, port=0, protocol="ssh", host="127.0.0.1", **settings):
    """Starts a device; with keyword settings the file is (re)written with them first."""
    if settings:
        write_settings(config_path, **settings)
    return SimulatedDevice(config_path, host=host, port=port, protocol=protocol).start()


def main(argv=None):
    parser = argparse.ArgumentParser(description="IOS-style network device simulator")
    parser.add_argument("--config", action="append", required=True,
                        help="settings file (JSON); repeat for several devices")
    parser.add_argument("--port", type=int, default=0,
                        help="first port (0: a free port for each device)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--protocol", choices=("ssh", "telnet"), default="ssh")
    args = parser.parse_args(argv)
    devices = []
    for i, path in enumerate(args.config):
        port = args.port + i if args.port else 0
        devices.append(SimulatedDevice(path, args.host, port, args.protocol).start())
        print(devices[-1].port, flush=True)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    done.wait()
    for d in devices:
        d.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
