"""The IOS-style command line of a simulated device: one `CliSession` per login.

The session talks to its device through two calls, `device.settings()` (the settings file
as read now) and `device.update(**changes)` (write keys back), and to the client through an
`io` with `recv()` (bytes; raises SessionClosed when the client is gone) and `send(bytes)`.
The commands and the configuration merge rules are described at the top of ssh_device.py.
"""
import codecs
import datetime
import re
import time

import ios_config


class SessionClosed(Exception):
    """The client went away."""


INVALID = "% Invalid input detected at '^' marker."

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
        # Behaviours of other devices than the plain one, fixed for the whole login.
        s = device.settings()
        self.chunk_delay = float(s.get("chunk_delay") or 0)
        self.prompt_suffix = s.get("prompt_suffix") or ""
        self.enable_prompt_inline = bool(s.get("enable_prompt_inline"))
        self.keeps_paging = bool(s.get("ignore_terminal_length"))

    # ---- input and output ------------------------------------------------------------
    def send(self, text):
        data = text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8", "replace")
        if not self.chunk_delay or not data:
            self.io.send(data)
            return
        # A slow device: every write goes out in pieces cut anywhere, a line's middle too
        # (a prompt arrives as "R" then "1#"), with a pause before each piece.
        cuts = sorted({len(data) // 2, *range(80, len(data), 80)} - {0})
        for start, end in zip([0] + cuts, cuts + [len(data)]):
            time.sleep(self.chunk_delay)
            self.io.send(data[start:end])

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

    def read_line(self, echo=True, line_end=True):
        # The echo of keys that arrived together goes out as one write: one SSH packet per
        # typed character would make the device slow to answer a pasted line.
        chars, shown = [], []
        while True:
            if not self._pending and shown:
                self.send("".join(shown))
                shown = []
            ch = self.key()
            if ch == "\r":
                self.send("".join(shown) + ("\n" if line_end else ""))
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
        length = 24 if self.keeps_paging and self.term_length == 0 else self.term_length
        per_page = length - 1 if length > 1 else 0
        shown = 0
        budget = per_page
        screen = []  # the lines of one screen go out in one write
        while shown < len(lines):
            if per_page and budget == 0:
                self.send("".join(screen) + " --More-- ")
                screen = []
                k = self.key()
                self.send("\r          \r")
                if k == " ":
                    budget = per_page
                elif k == "\r":
                    budget = 1
                else:
                    return
            screen.append(lines[shown] + "\n")
            shown += 1
            budget -= 1
        if screen:
            self.send("".join(screen))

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
            prompt = "" if self.banner else self.prompt() + self.prompt_suffix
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
        for _ in range(3):  # IOS asks three times, then gives up
            self.send("Password: ")
            if self.read_line(echo=False, line_end=not self.enable_prompt_inline) == secret:
                self.mode = self.PRIV
                return None
        self.send("% Bad secrets\n\n")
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
