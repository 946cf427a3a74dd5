#!/usr/bin/python3
"""Applies a stored configuration file to a device, line by line in configuration mode.

    netmiko_restore.py --host H --port N --username U --password P --device-type T
                       --config-file PATH --timeout S --protocol ssh|telnet
                       [--enable-password E] [--restore-target running|startup]

The lines are merged into the running configuration (what the device's own configuration
mode does with them); with --restore-target startup the result is then saved to the startup
configuration. Lines the device refuses make the restore fail and name the first of them;
the lines it accepted stay applied, and nothing is saved to startup in that case.

Reply: {"success": true, "message": text} or
       {"success": false, "message": text, "error": text}.
"""
import inspect
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bridge_common as bc  # noqa: E402

DEFAULT_TIMEOUT = 120

# Lines of a stored listing that are not configuration: headers the device prints around
# it, comment and separator lines, and the closing line.
SKIPPED = re.compile(
    r"^(Building configuration|Current configuration\s*:|Using \d+ out of \d+ bytes"
    r"|Last configuration change|NVRAM config last updated|!|#|:|end\s*$|return\s*$)")

# "banner motd ^C": the first character after the banner's kind opens its text, which ends
# at the next occurrence of that character, often lines later.
BANNER = re.compile(r"^banner\s+\S+\s+(\S)(.*)$")


def config_lines(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as exc:
        raise bc.BridgeError(f"Cannot read the configuration file {path}: {exc.strerror}")
    text = raw.decode("utf-8", "replace").lstrip("\ufeff")
    lines = []
    banner_end = None  # a banner's text is sent as it stands: "#" borders and blank lines too
    for line in text.splitlines():
        line = line.rstrip()
        if banner_end is not None:
            lines.append(line)
            if banner_end in line:
                banner_end = None
            continue
        if not line.strip() or SKIPPED.match(line):
            continue
        banner = BANNER.match(line)
        if banner and banner.group(1) not in banner.group(2):
            banner_end = banner.group(1)
        lines.append(line)
    return lines


def main(argv):
    args = bc.device_args(argv, {"--config-file": ("text", None),
                                 "--restore-target": ("text", "running")}, DEFAULT_TIMEOUT)
    target = args["restore_target"].strip().lower()
    if target not in ("running", "startup"):
        raise bc.UsageError(
            f"--restore-target must be running or startup, not '{args['restore_target']}'")
    lines = config_lines(args["config_file"])
    if not lines:
        raise bc.BridgeError(f"The configuration file {args['config_file']} holds no configuration lines")
    deadline = time.monotonic() + args["timeout"] - 1
    device_type = bc.resolve_device_type(args["device_type"], args["protocol"])
    conn = bc.connect(args, device_type, deadline)
    bc.ensure_enable(conn, args["enable_password"])

    bc.set_stage("entering configuration mode")
    try:
        conn.config_mode()
    except Exception as exc:
        raise bc.BridgeError(f"The device did not enter configuration mode: {bc.describe(exc)}")
    bc.settle(conn, quiet=0.05)
    prompt_base = conn.base_prompt
    refused = []
    banner_end = None  # the delimiter that closes the banner being sent
    for line in lines:
        if banner_end is not None and banner_end not in line:
            bc.send_text_line(conn, line, deadline)
            continue
        if banner_end is None:
            banner = BANNER.match(line)
            if banner and banner.group(1) not in banner.group(2):
                banner_end = banner.group(1)
                bc.send_text_line(conn, line, deadline)
                continue
        banner_end = None
        words = line.split()
        renames = len(words) == 2 and words[0] == "hostname"
        # A device taking lines without a prompt (a certificate's body) is given 2 s per line.
        # After "hostname X" the very next prompt already carries the new name.
        output, _ = bc.run_command(conn, line, deadline, quiet_after_echo=2.0,
                                   prompt_hint=words[1] if renames else prompt_base)
        error = bc.rejection(output)
        if error:
            refused.append((line.strip(), error))
        elif renames:
            prompt_base = conn.base_prompt = words[1]
    if _has_commit(conn) and not refused:
        bc.set_stage("committing the configuration")
        conn.commit()
    bc.set_stage("leaving configuration mode")
    try:
        conn.exit_config_mode()
    except Exception as exc:
        raise bc.BridgeError(f"The device did not leave configuration mode: {bc.describe(exc)}")
    bc.settle(conn, quiet=0.05)

    applied = len(lines) - len(refused)
    if refused:
        line, error = refused[0]
        raise bc.BridgeError(
            f"The device refused {len(refused)} of {len(lines)} configuration lines, "
            f"first '{line}': {error}. The other {applied} lines were applied to the running "
            f"configuration" + ("; nothing was saved to the startup configuration"
                                if target == "startup" else ""))
    message = f"Applied {applied} configuration lines to the running configuration"
    if target == "startup":
        message += _save(conn, deadline)
    return {"success": True, "message": message}


def _has_commit(conn):
    from netmiko.base_connection import BaseConnection
    return type(conn).commit is not BaseConnection.commit


def _save(conn, deadline):
    bc.set_stage("saving the configuration to startup")
    try:
        save = inspect.signature(type(conn).save_config).parameters
        command = save["cmd"].default if "cmd" in save else None
        if isinstance(command, str) and command:
            # The platform's save command, read here like every other command: netmiko's
            # own call can take a late prompt for the end of the save.
            confirm = save["confirm"].default if "confirm" in save else False
            answer = save["confirm_response"].default if "confirm_response" in save else ""
            output, _ = bc.run_command(conn, command, deadline, answer_defaults=True,
                                       confirm_with=(answer or "") if confirm else None)
        else:
            output = conn.save_config()
    except NotImplementedError:
        if _has_commit(conn):
            return " (committed; the device keeps no separate startup configuration)"
        raise bc.BridgeError("The lines were applied to the running configuration, but saving "
                             f"to startup is not supported for device type '{conn.device_type}'")
    except bc.BridgeError as exc:
        raise bc.BridgeError("The lines were applied to the running configuration, but saving "
                             f"to startup failed: {exc}")
    except Exception as exc:
        raise bc.BridgeError("The lines were applied to the running configuration, but saving "
                             f"to startup failed: {bc.describe(exc)}")
    for line in (output or "").split("\n"):
        if line.strip() and bc.REJECTED.match(line):
            raise bc.BridgeError("The lines were applied to the running configuration, but the "
                                 f"device refused to save them to startup: {line.strip()}")
    return " and saved it to the startup configuration"


def failure(text):
    return {"success": False, "message": "Restore failed", "error": text}


if __name__ == "__main__":
    bc.run(main, failure, lambda argv: bc.timeout_from(argv, DEFAULT_TIMEOUT))
