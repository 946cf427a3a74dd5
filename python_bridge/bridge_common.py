"""Common ground of the bridge scripts the dashboard runs for every device session.

A script is given the device on its command line (the passwords, when --password is not
there, as one JSON line on standard input: see secrets_from_stdin) and answers with exactly one JSON object
on standard output, nothing else: the dashboard merges standard error into the output and
some of its readers parse the whole text. So warnings and library logging are silenced,
every error becomes the script's failure reply, and no password ever appears in a reply.

Exit codes: 0 the reply says success, 1 it says failure, 2 the command line was wrong (the
reply says why). Each script has its own time limit (--timeout, whole seconds): when it
runs out the script still answers, with a failure naming the stage it was in.

Speed: netmiko's own pauses assume slow devices. Sessions start in netmiko's fast mode and
read command output by watching for the prompt instead of by timing, so a session with a
device on the same network takes well under a second; when a slow device makes fast mode
lose the prompt, the login is retried once at netmiko's normal pace.
"""
import json
import logging
import os
import re
import sys
import threading
import time
import warnings

warnings.filterwarnings("ignore")
# paramiko imports the task runner "invoke" only to run "Match exec" lines of OpenSSH
# configuration files, which these sessions never read; skipping it halves the start-up
# time of every script (paramiko copes with its absence).
sys.modules.setdefault("invoke", None)
logging.getLogger().addHandler(logging.NullHandler())
logging.getLogger().setLevel(logging.CRITICAL)

import device_types  # noqa: E402

EXIT_OK, EXIT_FAILED, EXIT_USAGE = 0, 1, 2

PROMPT_END = re.compile(r"[#>$%\]]\s*$")
PROMPT_LEAD = "<[~"  # marks some platforms put before the device's name in the prompt
PROMPT_QUIET = 0.15  # seconds of silence that confirm a prompt not led by the device's name
MORE = re.compile(r"[ \t]*(--+ ?\(?[Mm]ore\b[^\n]*?-*|<--- More --->|Press any key to continue[^\n]*)\s*$")
QUESTION_WITH_DEFAULT = re.compile(r"\[[^\]\n]*\]\?\s*$")
QUESTION = re.compile(r"(\?|\[confirm\]|\[yes/no\]:?|\(y/n\)\??|\[y/n\]\??|\(yes/no\)\??"
                      r"|assword:)\s*$", re.IGNORECASE)
REJECTED = re.compile(r"^\s*(% ?(Invalid|Incomplete|Ambiguous|Unknown|Unrecognized|Bad)\b"
                      r"|%?\s*Error\b|.*\bsyntax error\b|.*Unrecognized command"
                      r"|.*Invalid (input|command)\b|.*unknown command\b)", re.IGNORECASE)


class UsageError(Exception):
    """The command line is wrong."""


class BridgeError(Exception):
    """A failure whose text is meant for the user as it stands."""


# ---- the one reply -------------------------------------------------------------------
_reply_lock = threading.Lock()
_exit_code = None  # set by the first reply
_secrets = []
_session = None
_stage = "starting"
_where = ""  # host:port of the session, for errors described without it


def set_stage(text):
    global _stage
    _stage = text


def add_secret(value):
    if value:
        _secrets.append(value)


def scrub(text):
    """The text with every password of this run masked."""
    for secret in sorted(_secrets, key=len, reverse=True):
        if len(secret) >= 4:
            text = text.replace(secret, "********")
    return text


def finish(reply, code):
    """Prints the reply, closes the device session and ends the process. Only the first
    call answers; a later one (the time limit firing during the close) exits with the
    first call's code."""
    global _exit_code
    with _reply_lock:
        first = _exit_code is None
        if first:
            _exit_code = code
            sys.stdout.write(json.dumps(reply, ensure_ascii=True) + "\n")
            sys.stdout.flush()
    if first and _session is not None:
        closer = threading.Thread(target=_disconnect, args=(_session,), daemon=True)
        closer.start()
        closer.join(3)
    os._exit(_exit_code)


def _disconnect(conn):
    # netmiko's own disconnect first waits for a configuration-mode check that never
    # answers in user mode (seconds); a plain "exit" and closing the transport is enough.
    try:
        conn.write_channel("exit" + conn.RETURN)
    except Exception:
        pass
    try:
        if conn.protocol == "ssh":
            conn.remote_conn_pre.close()
        else:
            conn.remote_conn.close()
    except Exception:
        pass


def run(main, failure, timeout_of=None):
    """Runs `main(argv)`; `failure(text)` builds the failure reply. `timeout_of(argv)` gives
    the time limit, started before anything slow happens."""
    argv = sys.argv[1:]
    try:
        argv = argv + secrets_from_stdin(argv)
        if timeout_of is not None:
            start_time_limit(timeout_of(argv), failure)
        reply = main(argv)
        finish(reply, EXIT_OK)
    except UsageError as exc:
        finish(failure(scrub(str(exc))), EXIT_USAGE)
    except BridgeError as exc:
        finish(failure(scrub(str(exc))), EXIT_FAILED)
    except Exception as exc:  # every error becomes the reply, never a traceback
        finish(failure(scrub(describe(exc))), EXIT_FAILED)


def start_time_limit(seconds, failure):
    def expire():
        finish(failure(scrub(f"Timed out after {seconds} s while {_stage}")), EXIT_FAILED)
    timer = threading.Timer(seconds, expire)
    timer.daemon = True
    timer.start()


# ---- command line --------------------------------------------------------------------
def parse_args(argv, options):
    """`options`: flag -> (kind, default); kind is "text" or "int", default None means
    required. Values are taken as they stand, also when they begin with "-"."""
    values = {}
    i = 0
    while i < len(argv):
        flag = argv[i]
        if flag not in options:
            if flag.startswith("--"):
                raise UsageError(f"Unknown argument: {flag}")
            # never echo a stray value: it may be part of a password
            raise UsageError(f"Unexpected value at argument {i + 1} (a value without its flag)")
        if i + 1 >= len(argv):
            raise UsageError(f"Missing value after {flag}")
        kind = options[flag][0]
        value = argv[i + 1]
        if kind == "int":
            if not re.fullmatch(r"\d{1,9}", value.strip()):
                raise UsageError(f"{flag} needs a whole number, not '{value}'")
            value = int(value)
        values[flag] = value
        i += 2
    out = {}
    for flag, (kind, default) in options.items():
        if flag in values:
            out[flag[2:].replace("-", "_")] = values[flag]
        elif default is None:
            raise UsageError(f"Missing argument {flag}")
        else:
            out[flag[2:].replace("-", "_")] = default
    return out


def secrets_from_stdin(argv):
    """The passwords handed over on standard input, as arguments: the dashboard sends them
    as one JSON line, {"password": ..., "enable_password": ...}, because a command line is
    readable by every local user. Read only when --password is not on the command line
    (the argument form stays for manual use) and standard input is not a terminal."""
    if "--password" in argv or sys.stdin is None or sys.stdin.isatty():
        return []
    line = sys.stdin.readline()
    if not line.strip():
        return []
    try:
        secrets = json.loads(line)
    except ValueError:
        raise UsageError("Standard input is not the JSON line of the passwords")
    if not isinstance(secrets, dict):
        raise UsageError("Standard input is not the JSON line of the passwords")
    extra = []
    for key, flag in (("password", "--password"), ("enable_password", "--enable-password")):
        value = secrets.get(key)
        if isinstance(value, str) and flag not in argv:
            extra += [flag, value]
    return extra


def timeout_from(argv, default):
    """The --timeout value read early (for the time limit); bad values are reported later."""
    for i, flag in enumerate(argv[:-1]):
        if flag == "--timeout" and re.fullmatch(r"\d{1,9}", argv[i + 1].strip()):
            return max(1, int(argv[i + 1]))
    return default


DEVICE_OPTIONS = {
    "--host": ("text", None),
    "--port": ("int", 0),
    "--username": ("text", None),
    "--password": ("text", None),
    "--device-type": ("text", "cisco_ios"),
    "--timeout": ("int", 60),
    "--protocol": ("text", "ssh"),
    "--enable-password": ("text", ""),
}


def device_args(argv, extra, timeout):
    options = dict(DEVICE_OPTIONS)
    options["--timeout"] = ("int", timeout)
    options.update(extra)
    args = parse_args(argv, options)
    if not args["host"].strip():
        raise UsageError("--host is empty")
    args["host"] = args["host"].strip()
    args["timeout"] = max(1, args["timeout"])
    add_secret(args["password"])
    add_secret(args["enable_password"])
    return args


# ---- device types ----------------------------------------------------------------------
def resolve_device_type(text, protocol):
    """The netmiko class key for a device-type text (a netmiko type or a user's text) and
    the protocol; telnet is taken only when the protocol is exactly "telnet"."""
    from netmiko.ssh_dispatcher import CLASS_MAPPER
    given = text.strip()
    if given in CLASS_MAPPER:
        kind = given
    elif given.lower() in CLASS_MAPPER:
        kind = given.lower()
    else:
        kind = device_types.map_device_type(given)
    if kind not in CLASS_MAPPER:
        raise BridgeError(f"Device type '{given}' ({kind}) is not supported by the installed netmiko")
    if protocol == "telnet" and not kind.endswith("_telnet"):
        base = kind[:-4] if kind.endswith("_ssh") else kind
        if base + "_telnet" not in CLASS_MAPPER:
            raise BridgeError(f"Telnet is not supported for device type '{kind}'")
        kind = base + "_telnet"
    return kind


# ---- sessions ----------------------------------------------------------------------------
def connect(args, device_type, deadline):
    """Logs in and prepares the session (paging off); returns the netmiko connection."""
    global _session
    from netmiko import ConnectHandler
    from netmiko.base_connection import BaseConnection
    _watch_greeting()
    BaseConnection.find_prompt = _find_prompt
    global _where
    port = args["port"] or (23 if device_type.endswith("_telnet") else 22)
    where = _where = f"{args['host']}:{port}"
    for fast in (True, False):
        remaining = max(1.0, deadline - time.monotonic())
        params = dict(
            device_type=device_type, host=args["host"], port=port,
            username=args["username"], password=args["password"],
            secret=args.get("enable_password") or "",
            timeout=min(remaining, 20.0), auth_timeout=min(remaining, 20.0),
            banner_timeout=max(1.0, min(remaining - 1.0, 15.0)), blocking_timeout=min(remaining, 20.0),
            session_timeout=remaining, fast_cli=fast, global_delay_factor=1,
            allow_agent=False, use_keys=False, ssh_strict=False, system_host_keys=False)
        set_stage(f"logging in to {where}")
        _greeting.clear()
        try:
            _session = ConnectHandler(**params)
            break
        except Exception as exc:
            if _greeting.get("awaited") and not _greeting.get("seen"):
                raise BridgeError(
                    f"No SSH greeting from {where} within {params['banner_timeout']:.0f} s: "
                    "the device accepted the TCP connection but never sent its SSH version "
                    "line (SSH server down or busy, or another service on that port)") from exc
            if not (fast and _lost_prompt(exc) and deadline - time.monotonic() > 5):
                raise BridgeError(describe(exc, args["username"], where)) from exc
    settle(_session)
    return _session


def _find_prompt(conn, delay_factor=1):
    """netmiko's find_prompt, reading until the device is quiet instead of for a fixed
    0.1 s: a slow device's prompt arrives in pieces ("R", then "1#"), and the fixed pause
    took the first piece for the whole prompt. Returns the last line, as netmiko does."""
    conn.clear_buffer()
    conn.write_channel(conn.RETURN)
    buf, last_data, returns = "", time.monotonic(), 1
    end = last_data + 10 * max(1, delay_factor)
    while True:
        data = conn.read_channel()
        now = time.monotonic()
        if data:
            buf += data
            last_data = now
        else:
            line = _clean(conn, buf).strip().rsplit("\n", 1)[-1].strip()
            idle = now - last_data
            if line and (idle >= PROMPT_QUIET and PROMPT_END.search(line) or idle >= 1.0):
                return line
            if not line and idle >= 1.0 and returns <= 10:
                conn.write_channel(conn.RETURN)
                returns += 1
                last_data = now
            if now > end:
                raise ValueError(f"Unable to find prompt: {line}")
            time.sleep(0.01)


_greeting = {}  # whether the SSH version line of the device was awaited and seen


def _watch_greeting():
    """Notes whether the device ever sent its SSH version line: a device that accepts the
    connection and stays silent otherwise ends in paramiko's "No existing session"."""
    try:
        from paramiko.transport import Transport
    except ImportError:
        return
    check = Transport._check_banner
    if getattr(check, "watched", False):
        return

    def watched(self):
        _greeting["awaited"] = True
        result = check(self)
        _greeting["seen"] = True
        return result
    watched.watched = True
    Transport._check_banner = watched


def _netmiko_errors():
    """(timeout error, authentication error) of the installed netmiko (2.x or 4.x)."""
    try:
        from netmiko.exceptions import NetmikoTimeoutException, NetmikoAuthenticationException
    except ImportError:
        from netmiko.ssh_exception import (NetMikoTimeoutException as NetmikoTimeoutException,
                                           NetMikoAuthenticationException as
                                           NetmikoAuthenticationException)
    return NetmikoTimeoutException, NetmikoAuthenticationException


def _lost_prompt(exc):
    timeout_error, auth_error = _netmiko_errors()
    text = str(exc)
    if isinstance(exc, auth_error) or isinstance(exc.__context__, OSError):
        return False  # a refused login or a connection that never came up
    if isinstance(exc, timeout_error):
        return not text.startswith("Connection to device timed-out")
    return (isinstance(exc, ValueError) and "prompt" in text.lower()) \
        or "Search pattern never detected" in text


def settle(conn, quiet=0.15, limit=2.0):
    """Reads until the device has been quiet for `quiet` seconds, so that answers to extra
    Enter keys sent while looking for the prompt cannot pass for a later command's output."""
    end = time.monotonic() + limit
    last = time.monotonic()
    while time.monotonic() < end:
        if conn.read_channel():
            last = time.monotonic()
        elif time.monotonic() - last >= quiet:
            return
        time.sleep(0.01)


def ensure_enable(conn, secret):
    """Privileged mode when an enable password is given; True when the session is in it."""
    set_stage("checking privileged mode")
    if conn.check_enable_mode():
        return True
    if not secret:
        return False
    set_stage("entering privileged mode")
    try:
        from netmiko.cisco_base_connection import CiscoBaseConnection
        if type(conn).enable is CiscoBaseConnection.enable:
            _cisco_enable(conn, secret, time.monotonic() + 20)
        else:
            conn.enable()
    except BridgeError:
        raise
    except Exception:
        raise BridgeError("The device refused the enable password")
    settle(conn, quiet=0.05)
    if not conn.check_enable_mode():
        raise BridgeError("The device refused the enable password")
    return True


PASSWORD_PROMPT = re.compile(r"assword:\s*$", re.IGNORECASE)


def _cisco_enable(conn, secret, deadline):
    # netmiko's enable() waits for the prompt after sending the password; a device that asks
    # again after a wrong one (IOS asks three times) would hold it for the whole read time-out.
    # The prompt may follow the hidden password on the same line ("Password: R1#"), so it
    # is looked for anywhere in the last line, as netmiko's own reading does.
    prompt = re.compile(re.escape(conn.base_prompt[:16]) + r"\S*[#>]\s*$")
    conn.clear_buffer()
    conn.write_channel(conn.normalize_cmd("enable"))
    last = _read_until(conn, (PASSWORD_PROMPT, prompt), min(deadline, time.monotonic() + 10))
    if last is None:
        conn.enable()  # an answer not recognised here: netmiko's own dialogue decides
        return
    if PASSWORD_PROMPT.search(last):
        conn.write_channel(conn.normalize_cmd(secret))
        # Only what the device says after the password is read: a new "Password:" (a wrong
        # one, asked again) or the prompt.
        last = _read_until(conn, (PASSWORD_PROMPT, prompt), min(deadline, time.monotonic() + 10))
        if last is None:
            return  # the caller's check of the mode decides
    if not last.rstrip().endswith("#"):
        raise BridgeError("The device refused the enable password")


def _read_until(conn, patterns, deadline):
    """Reads until the last line matches one of `patterns`; returns that line, or None when
    nothing matched by the deadline."""
    buf = ""
    while time.monotonic() < deadline:
        data = conn.read_channel()
        if data:
            buf += data
            last = _clean(conn, buf).rsplit("\n", 1)[-1]
            if any(p.search(last) for p in patterns):
                return last
        else:
            time.sleep(0.005)
    return None


def _clean(conn, text):
    text = text.replace("\x08", "")
    text = re.sub(r"\r +\r(?!\n)", "", text)  # a pager prompt erased in place
    text = conn.strip_ansi_escape_codes(text)
    return conn.normalize_linefeeds(text)


def run_command(conn, command, deadline, answer_defaults=False, prompt_hint=None,
                quiet_after_echo=None, confirm_with=None):
    """Sends one line and waits for the prompt after its echo. Returns (output, prompt):
    the device's answer without the echo and without the prompt line.

    A pager is paged on. A question with a default in brackets ("Destination filename
    [startup-config]?") is answered with Enter when `answer_defaults`; any other question
    left waiting fails the command, so nothing is ever confirmed by guess, unless the
    caller knows the answer (`confirm_with`, for a save that asks "Are you sure?"). With
    `quiet_after_echo` seconds, a device that echoed the line and then stays silent that
    long without a prompt (it is taking multi-line input) ends the wait with prompt None."""
    set_stage(f"waiting for the device's answer to '{command}'")
    base = (prompt_hint or conn.base_prompt or "")[:16]
    conn.clear_buffer()
    conn.write_channel(conn.normalize_cmd(command))
    echo = command.strip()
    buf = ""
    echo_end = -1 if echo else 0
    last_data = time.monotonic()
    answered = -1  # length of the output when a question was last answered
    candidate = -1  # length of the output when its last line looked like the prompt
    pause = 0.001
    while True:
        data = conn.read_channel()
        now = time.monotonic()
        if data:
            buf += data
            last_data = now
            pause = 0.001
            candidate = -1
            if echo_end < 0:
                at = buf.find(echo)
                if at >= 0:
                    nl = buf.find("\n", at + len(echo))
                    echo_end = nl + 1 if nl >= 0 else -1
            tail = _clean(conn, buf[-600:])
            if MORE.search(tail):
                conn.write_channel(" ")
                buf = MORE.sub("", buf.rstrip())
                continue
            if echo_end >= 0 and buf.rfind("\n") + 1 >= echo_end:
                line = tail.rsplit("\n", 1)[-1]
                if _is_prompt(line, base):
                    if _begins_with_name(line, base):
                        break
                    # A listing line that ends like a prompt and names the device (a banner
                    # "#### R1 ####") can end a read too; it is the prompt only when nothing
                    # follows it.
                    candidate = len(buf)
            continue
        idle = now - last_data
        if candidate == len(buf) and idle > PROMPT_QUIET:
            break
        if echo_end < 0 and idle > 2.0 and buf:
            echo_end = 0  # no echo came back (a device that does not echo)
        last = _clean(conn, buf[-600:]).rsplit("\n", 1)[-1].strip()
        if last and idle > 0.3 and answer_defaults and answered != len(buf) \
                and QUESTION_WITH_DEFAULT.search(last):
            conn.write_channel(conn.RETURN)
            answered = len(buf)
        elif last and idle > 0.3 and confirm_with is not None and answered != len(buf) \
                and QUESTION.search(last) and not _is_prompt(last, base):
            conn.write_channel(conn.normalize_cmd(confirm_with))
            answered = len(buf)
        elif last and idle > 1.0 and QUESTION.search(last) and not _is_prompt(last, base):
            conn.write_channel("\x03")
            raise BridgeError(f"The device asked \"{last}\" after '{command}' and was not answered")
        elif quiet_after_echo is not None and echo_end >= 0 and idle > quiet_after_echo:
            return _split_reply(conn, buf, echo_end, with_prompt=False), None
        if now > deadline:
            raise BridgeError(f"No prompt from the device after '{command}' "
                              f"(last line: '{last[:80]}')")
        time.sleep(pause)
        pause = min(pause * 2, 0.02)
    return _split_reply(conn, buf, echo_end, with_prompt=True)


def _split_reply(conn, buf, echo_end, with_prompt):
    text = _clean(conn, buf)
    echo_lines = _clean(conn, buf[:echo_end]).count("\n") if echo_end > 0 else 0
    lines = text.split("\n")
    if not with_prompt:
        return "\n".join(lines[echo_lines:])
    return "\n".join(lines[echo_lines:-1]), lines[-1].strip()


def send_text_line(conn, line, deadline):
    """Sends a line of free text (a banner's body) that the device answers with its echo
    only, no prompt; returns once the echo is back or the device has been quiet 1 s."""
    set_stage(f"sending '{line}'")
    conn.clear_buffer()
    conn.write_channel(conn.normalize_cmd(line))
    buf, last_data, echo = "", time.monotonic(), line.strip()
    while time.monotonic() < deadline:
        data = conn.read_channel()
        if data:
            buf += data
            last_data = time.monotonic()
            at = buf.find(echo)
            if at >= 0 and "\n" in buf[at + len(echo):]:
                return
        elif time.monotonic() - last_data > 1.0:
            return
        time.sleep(0.005)


def _begins_with_name(line, base):
    """Prompts begin with the device's name, on some platforms after marks such as "<",
    "[" or "[~"."""
    return not base or line.strip().lstrip(PROMPT_LEAD).startswith(base.lstrip(PROMPT_LEAD))


def _is_prompt(line, base):
    line = line.strip()
    if not line or len(line) > 200 or not PROMPT_END.search(line):
        return False
    return not base or base in line


def rejection(output, first_lines=3):
    """The device's error line when the first lines of an answer say the command was
    refused, else None."""
    for line in output.split("\n")[:first_lines + 2]:
        if line.strip() and REJECTED.match(line) and not line.strip().startswith("^"):
            return line.strip()
    return None


# ---- errors ------------------------------------------------------------------------------
def describe(exc, username="", where=""):
    """A user's sentence for an error of netmiko, paramiko or the socket layer."""
    import socket
    where = where or _where
    if isinstance(exc, ImportError):
        return f"The Python interpreter {sys.executable} lacks the module '{exc.name}'"
    try:
        timeout_error, auth_error = _netmiko_errors()
        from paramiko.ssh_exception import AuthenticationException, SSHException
    except ImportError:
        return f"{type(exc).__name__}: {exc}"
    cause = exc.__context__ if exc.__context__ is not None else exc
    if isinstance(exc, (auth_error, AuthenticationException)):
        return f"Authentication failed for user '{username}' on {where}"
    if str(exc).startswith("Timed-out reading channel"):
        return f"The device at {where} stopped answering"
    causes = [exc, cause]
    # paramiko gathers the errors of every address it tried
    causes += list(getattr(cause, "errors", None) and cause.errors.values() or [])
    for e in causes:
        if isinstance(e, ConnectionRefusedError):
            return f"Connection refused by {where}"
        if isinstance(e, socket.gaierror):
            return f"Cannot resolve the device address in {where}"
        if isinstance(e, (socket.timeout, TimeoutError)):
            return f"Connection to {where} timed out"
        if isinstance(e, (ConnectionResetError, EOFError)):
            return f"The device at {where} closed the connection"
        if isinstance(e, OSError) and e.errno is not None:
            return f"Cannot connect to {where}: {e.strerror}"
    if isinstance(exc, timeout_error):
        return f"No usable prompt from {where}: {exc}"
    if isinstance(exc, SSHException):
        return f"SSH session with {where} failed: {exc}"
    text = str(exc).strip().split("\n")[0] or type(exc).__name__
    return f"{text} ({where})" if where else text
