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
    enable_password     answer to "enable"'s "Password:"; null means "% No password set"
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
The simulator writes back running_config, startup_config and hostname (only these keys)
whenever a session changes them; the other keys stay as the test wrote them.

Commands (unique abbreviations accepted, as on IOS): enable, disable, exit, logout, quit,
terminal length N (default 24: longer output pauses at " --More-- "), terminal width N,
show version, show clock, show running-config [| include|exclude|begin|section RE],
show startup-config, configure terminal, copy running-config startup-config (asks
"Destination filename [startup-config]?"), write memory, plus the settings' commands.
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
import codecs
import datetime
import json
import logging
import os
import re
import signal
import socket
import sys
import threading
import time

import paramiko

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ios_config  # noqa: E402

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

INVALID = "% Invalid input detected at '^' marker."
IDLE_TIMEOUT = 300  # seconds without a key before a session is dropped, as exec-timeout does

EXEC_COMMANDS = [
    # (words, handler, privileged only); "<n>" takes a number
    (("enable",), "enable", False),
    (("disable",), "disable", True),
    (("exit",), "exit", False),
    (("logout",), "exit", False),
    (("quit",), "exit", False),
    (("terminal", "length", "<n>"), "term_length", False),
    (("terminal", "width", "<n>"), "term_width", False),
    (("show", "version"), "show_version", False),
    (("show", "clock"), "show_clock", False),
    (("show", "running-config"), "show_running", True),
    (("show", "startup-config"), "show_startup", True),
    (("configure", "terminal"), "configure", True),
    (("configure",), "configure", True),
    (("copy", "running-config", "startup-config"), "copy_run_start", True),
    (("write", "memory"), "write_memory", True),
    (("write",), "write_memory", True),
]
FILTERS = ("include", "exclude", "begin", "section")

_host_key = None
_host_key_lock = threading.Lock()


def host_key():
    """One throw-away host key per process (ECDSA: generated in milliseconds)."""
    global _host_key
    with _host_key_lock:
        if _host_key is None:
            _host_key = paramiko.ECDSAKey.generate()
        return _host_key


class _Closed(Exception):
    """The client went away."""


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
        threading.Thread(target=self._accept_loop, daemon=True,
                         name=f"device-{self.port}").start()
        return self

    def stop(self):
        self._stop.set()
        if self._sock is not None:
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
        except (paramiko.SSHException, EOFError, OSError, _Closed, socket.timeout):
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
        except (_Closed, OSError, socket.timeout):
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
            raise _Closed()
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
            raise _Closed()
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


class CliSession:
    """The command-line dialogue of one login."""

    USER, PRIV, CONFIG = "user", "priv", "config"
    CTRL_Z, CTRL_C = "\x1a", "\x03"

    def __init__(self, device, io):
        self.device = device
        self.io = io
        self._pending = ""
        self._skip_lf = False
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.mode = self.USER
        self.section = None  # header of the current configuration section
        self.section_mode = None
        self.term_length = 24
        self.banner = None  # (kind, delimiter, lines) while a banner's text is typed

    # ---- input and output ------------------------------------------------------------
    def send(self, text):
        self.io.send(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8", "replace"))

    def key(self):
        """Next key; CR, LF and CR LF all come back as one "\\r"."""
        while True:
            while not self._pending:
                self._pending = self._decoder.decode(self.io.recv())
            ch, self._pending = self._pending[0], self._pending[1:]
            if ch == "\n" and self._skip_lf:
                self._skip_lf = False
                continue
            self._skip_lf = ch == "\r"
            return "\r" if ch == "\n" else ch

    def read_line(self, echo=True):
        # The echo of keys that arrived together goes out as one write: one SSH packet per
        # typed character would make the device slow to answer a pasted line.
        chars, shown = [], []
        while True:
            if not self._pending and shown:
                self.send("".join(shown))
                shown = []
            ch = self.key()
            if ch == "\r":
                self.send("".join(shown) + "\n")
                return "".join(chars)
            if ch in (self.CTRL_Z, self.CTRL_C):
                self.send("".join(shown) + ("^Z\n" if ch == self.CTRL_Z else "^C\n"))
                return ch
            if ch in ("\x08", "\x7f"):
                if chars:
                    chars.pop()
                    if echo:
                        shown.append("\b \b")
            elif ch >= " ":
                chars.append(ch)
                if echo:
                    shown.append(ch)

    def page(self, text):
        """Writes command output, pausing at " --More-- " like IOS unless length is 0."""
        lines = text.split("\n")
        if text.endswith("\n"):
            lines.pop()
        per_page = self.term_length - 1 if self.term_length > 1 else 0
        shown = 0
        budget = per_page
        while shown < len(lines):
            if per_page and budget == 0:
                self.send(" --More-- ")
                k = self.key()
                self.send("\r          \r")
                if k == " ":
                    budget = per_page
                elif k == "\r":
                    budget = 1
                else:
                    return
            self.send(lines[shown] + "\n")
            shown += 1
            budget -= 1

    def prompt(self):
        name = self.device.settings()["hostname"]
        if self.mode == self.USER:
            return name + ">"
        if self.mode == self.PRIV:
            return name + "#"
        return f"{name}({self.section_mode or 'config'})#"

    def invalid(self, prompt, offset):
        self.send(" " * (len(prompt) + offset) + "^\n" + INVALID + "\n\n")

    # ---- session -----------------------------------------------------------------------
    def telnet_login(self):
        self.send("\n\nUser Access Verification\n\n")
        for _ in range(3):
            self.send("Username: ")
            user = self.read_line()
            self.send("Password: ")
            password = self.read_line(echo=False)
            s = self.device.settings()
            if user == s["username"] and password == s["password"]:
                return True
            self.send("% Login invalid\n\n")
        self.send("% Bad passwords\n")
        return False

    def run(self):
        s = self.device.settings()
        if s["login_delay"]:
            time.sleep(float(s["login_delay"]))
        if s["banner"]:
            self.send("\n" + s["banner"].rstrip("\n") + "\n")
        self.send("\n")
        self.mode = self.PRIV if s["privileged_login"] else self.USER
        while True:
            prompt = "" if self.banner else self.prompt()
            self.send(prompt)
            line = self.read_line()
            if self.banner:
                self.banner_line(line)
                continue
            if self.mode == self.CONFIG:
                self.config_line(line, prompt)
                continue
            if line in (self.CTRL_Z, self.CTRL_C) or not line.strip():
                continue
            if self.exec_line(line, prompt) == "exit":
                return

    # ---- exec modes --------------------------------------------------------------------
    def match(self, line, privileged):
        """(handler, args) or (None, error text or caret offset)."""
        tokens = [(m.group(), m.start()) for m in re.finditer(r"\S+", line)]
        candidates = [c for c in EXEC_COMMANDS if privileged or not c[2]]
        for i, (tok, offset) in enumerate(tokens):
            low = tok.lower()
            step = []
            for c in candidates:
                if len(c[0]) <= i:
                    continue
                word = c[0][i]
                if (word == "<n>" and tok.isdigit()) or (word != "<n>" and word.startswith(low)):
                    step.append(c)
            exact = [c for c in step if c[0][i] == low or c[0][i] == "<n>"]
            if exact:
                step = exact
            if not step:
                return None, offset
            if len({c[0][i] for c in step}) > 1:
                return None, f'% Ambiguous command:  "{line.strip()}"\n'
            candidates = step
        complete = [c for c in candidates if len(c[0]) == len(tokens)]
        if not complete:
            return None, "% Incomplete command.\n\n"
        c = complete[0]
        args = [tok for (tok, _), word in zip(tokens, c[0]) if word == "<n>"]
        return c[1], args

    def exec_line(self, line, prompt):
        s = self.device.settings()
        if s["command_delay"]:
            time.sleep(float(s["command_delay"]))
        custom = s["commands"].get(" ".join(line.split()))
        if custom is not None:
            self.page(custom if custom.endswith("\n") or not custom else custom + "\n")
            return None
        command, pipe = line, None
        if "|" in line:
            command, pipe = line.split("|", 1)
        handler, args = self.match(command, self.mode != self.USER)
        if handler is None:
            if isinstance(args, int):
                self.invalid(prompt, args)
            else:
                self.send(args)
            return None
        if pipe is not None:
            pipe_match = re.match(r"\s*(\S+)\s+(.*\S)\s*$", pipe)
            name = pipe_match and [f for f in FILTERS if f.startswith(pipe_match.group(1).lower())]
            if not handler.startswith("show_") or not name or len(name) != 1:
                self.invalid(prompt, len(command) + 1)
                return None
            pipe = (name[0], pipe_match.group(2))
        return getattr(self, "do_" + handler)(args, pipe)

    def output(self, text, pipe):
        if pipe is not None:
            text = _filter(text, *pipe)
        self.page(text)

    def do_enable(self, args, pipe):
        if self.mode != self.USER:
            return None
        secret = self.device.settings()["enable_password"]
        if secret is None:
            self.send("% No password set\n\n")
            return None
        self.send("Password: ")
        if self.read_line(echo=False) == secret:
            self.mode = self.PRIV
        else:
            self.send("% Access denied\n\n")
        return None

    def do_disable(self, args, pipe):
        self.mode = self.USER

    def do_exit(self, args, pipe):
        return "exit"

    def do_term_length(self, args, pipe):
        self.term_length = int(args[0])

    def do_term_width(self, args, pipe):
        pass

    def do_show_version(self, args, pipe):
        s = self.device.settings()
        text = s["version_text"] or (
            "IOS-style device simulator, Version 15.2(7)E4, RELEASE SOFTWARE\n"
            f"{s['hostname']} uptime is 1 week, 2 days, 3 hours, 4 minutes\n"
            'System image file is "flash:simulator.bin"\n'
            "Configuration register is 0xF\n")
        self.output(text, pipe)

    def do_show_clock(self, args, pipe):
        now = datetime.datetime.now(datetime.timezone.utc)
        self.output(now.strftime("*%H:%M:%S.") + f"{now.microsecond // 1000:03d}"
                    + now.strftime(" UTC %a %b %d %Y") + "\n", pipe)

    def do_show_running(self, args, pipe):
        text = self.device.settings()["running_config"]
        if text and not text.endswith("\n"):
            text += "\n"
        header = ("Building configuration...\n\n"
                  f"Current configuration : {len(text.encode('utf-8'))} bytes\n")
        self.output(header + text, pipe)

    def do_show_startup(self, args, pipe):
        text = self.device.settings()["startup_config"]
        if not text:
            self.send("startup-config is not present\n")
            return
        if not text.endswith("\n"):
            text += "\n"
        self.output(f"Using {len(text.encode('utf-8'))} out of 262144 bytes\n" + text, pipe)

    def do_configure(self, args, pipe):
        self.send("Enter configuration commands, one per line.  End with CNTL/Z.\n")
        self.mode = self.CONFIG
        self.section = self.section_mode = None

    def do_copy_run_start(self, args, pipe):
        self.send("Destination filename [startup-config]? ")
        answer = self.read_line().strip()
        if answer not in ("", "startup-config"):
            self.send(f"%Error opening {answer} (Permission denied)\n")
            return
        self.do_write_memory(args, pipe)

    def do_write_memory(self, args, pipe):
        self.send("Building configuration...\n")
        self.device.update(startup_config=self.device.settings()["running_config"])
        self.send("[OK]\n")

    # ---- configuration mode ------------------------------------------------------------
    def config_line(self, raw, prompt):
        s = self.device.settings()
        line = " ".join(raw.split()) if raw not in (self.CTRL_Z, self.CTRL_C) else raw
        if not line:
            return
        if line in (self.CTRL_Z, self.CTRL_C, "end"):
            self.mode, self.section, self.section_mode = self.PRIV, None, None
            return
        if line == "exit":
            if self.section is not None:
                self.section = self.section_mode = None
            else:
                self.mode = self.PRIV
            return
        if line.startswith("do "):
            self.mode = self.PRIV
            try:
                self.exec_line(line[3:], prompt)
            finally:
                if self.mode == self.PRIV:
                    self.mode = self.CONFIG
            return
        for pattern in s["rejected_config_lines"]:
            if re.search(pattern, line):
                self.invalid(prompt, len(raw) - len(raw.lstrip()))
                return
        banner = re.match(r"banner (\S+) (\S)(.*)$", line)
        if banner and banner.group(2) not in banner.group(3):
            self.banner = (banner.group(1), banner.group(2), [raw.strip()])
            self.send(f"Enter TEXT message.  End with the character '{banner.group(2)}'.\n")
            return
        indented = raw[:1] in (" ", "\t")
        model = ios_config.ConfigText(s["running_config"])
        if self.section is not None and (indented or not self._leaves_section(line, model)):
            model.apply_child(self.section, line)
        else:
            self.section = self.section_mode = None
            mode = ios_config.section_mode(line) or (
                "config-" + line.split()[0][:8] if model.has_children(line) else None)
            if mode and not line.startswith("no "):
                model.open_section(line)
                self.section, self.section_mode = line, mode
            else:
                model.apply_global(line)
        changes = {"running_config": model.text()}
        if line.startswith("hostname ") and len(line.split()) == 2:
            changes["hostname"] = line.split()[1]
        self.device.update(**changes)

    def banner_line(self, raw):
        kind, delim, lines = self.banner
        if raw in (self.CTRL_Z, self.CTRL_C):
            self.banner = None
            return
        lines.append(raw.rstrip())
        if delim in raw:
            self.banner = None
            model = ios_config.ConfigText(self.device.settings()["running_config"])
            model.set_banner(kind, lines)
            self.device.update(running_config=model.text())

    @staticmethod
    def _leaves_section(line, model):
        return ios_config.is_global_command(line) or model.has_children(line)


def _filter(text, how, pattern):
    lines = text.split("\n")
    try:
        rx = re.compile(pattern)
    except re.error:
        rx = re.compile(re.escape(pattern))
    if how == "include":
        kept = [ln for ln in lines if rx.search(ln)]
    elif how == "exclude":
        kept = [ln for ln in lines if not rx.search(ln)]
    elif how == "begin":
        start = next((i for i, ln in enumerate(lines) if rx.search(ln)), len(lines))
        kept = lines[start:]
    else:  # section: matching top-level lines with their indented lines
        kept, inside = [], False
        for ln in lines:
            if ln[:1] not in (" ", "\t"):
                inside = bool(rx.search(ln))
            if inside or (ln[:1] in (" ", "\t") and rx.search(ln)):
                kept.append(ln)
    return "\n".join(ln for ln in kept if ln) + "\n" if any(kept) else ""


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
